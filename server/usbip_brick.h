#pragma once

#include <ostrel/sim/telegram_handler.h>

#include <memory>
#include <string>

namespace Serve {

/// A brick attached to this computer's USB through USB/IP's virtual host controller (Linux's
/// vhci_hcd): the kernel enumerates it on the controller's bus as an NXT, with the same
/// descriptors and endpoints as UsbGadget gives, and any program drives it there. The brick's
/// side of USB/IP is answered here, so several bricks share one bus, each told apart by its
/// serial number.
///
/// Thread safety: open() and close() from one thread; the brick is served on a thread of its
/// own, so the handler must take calls from another thread.
class UsbipBrick {
public:
    /// The handler is borrowed and must outlive this. `vSerial` is the brick's Bluetooth
    /// address as 12 hex digits.
    UsbipBrick(Sim::TelegramHandler& vBrick, std::string vSerial);
    ~UsbipBrick();
    UsbipBrick(const UsbipBrick&) = delete;
    UsbipBrick& operator=(const UsbipBrick&) = delete;

    /// Attaches the brick to a free port of vhci_hcd. Returns an empty string on success,
    /// otherwise one sentence saying what is missing (the module, root, a free port).
    std::string open();
    /// The port it is attached to, once open.
    int port() const { return lPort; }
    /// Detaches the brick; the kernel sees it unplugged.
    void close();

private:
    class Session;
    Sim::TelegramHandler& lBrick;
    std::string lSerial;
    int lPort = -1;
    std::unique_ptr<Session> lSession;
};

} // namespace Serve
