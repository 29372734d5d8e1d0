#pragma once

#include <ostrel/sim/telegram_handler.h>

#include <memory>
#include <string>

namespace Serve {

/// A brick on a USB device controller of this computer (Linux, through GadgetFS): the USB
/// host it is plugged into, this computer's own through the dummy_hcd controller or another
/// one's through a real controller, sees an NXT as the firmware presents it: 0694:0002, a
/// serial-number string of the brick's Bluetooth address, one vendor interface with bulk OUT
/// endpoint 0x01 and bulk IN 0x82 of 64-byte packets, full speed. Each bulk transfer in is
/// one telegram of at most 64 bytes, its reply one transfer out, unframed.
///
/// Thread safety: open() and close() from one thread; the brick is served on threads of the
/// gadget's own, so the handler must take calls from another thread.
class UsbGadget {
public:
    /// The handler is borrowed and must outlive the gadget. `vSerial` is the brick's
    /// Bluetooth address as 12 hex digits.
    UsbGadget(Sim::TelegramHandler& vBrick, std::string vSerial);
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    /// Plugs the brick into the device controller named `vController` (empty: the one
    /// GadgetFS serves) and serves it until close(). Returns an empty string on success,
    /// otherwise one sentence saying what is missing and what to load or mount.
    std::string open(const std::string& vController);
    /// The controller's name once open, e.g. dummy_udc.
    std::string controller() const;
    /// Unplugs the brick; the host sees it go.
    void close();

private:
    class Device;
    Sim::TelegramHandler& lBrick;
    std::string lSerial;
    std::unique_ptr<Device> lDevice;
};

} // namespace Serve
