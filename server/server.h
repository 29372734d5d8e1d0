#pragma once

#include "pace.h"

#include <ostrel/link.h>
#include <ostrel/sim/telegram_handler.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Serve {

/// Where and how a Server serves.
struct ServerOptions {
    /// Address to listen on. Anything but a loopback address makes the brick reachable from
    /// the network.
    std::string host = "127.0.0.1";
    /// TCP port; 0 lets the system choose (see Server::port()).
    std::uint16_t port = 8765;
    /// Also serve on a pseudo-terminal (see Server::ptyPath()).
    bool pty = false;
    /// How fast a brick answered in place (the virtual brick) answers; a brick over a link
    /// keeps its own pace.
    Pace pace = kUsbPace;
    /// TCP clients served at once. Further connections wait, unread, up to admissionWait for
    /// a slot, and are closed after it; beyond as many again, the server stops accepting and
    /// the system's backlog holds them.
    std::size_t maxClients = 32;
    std::chrono::milliseconds admissionWait{2000};
    /// While connections wait for a slot, the client that has given the brick no work for
    /// longest (keep-alives are no work: they only keep a brick awake), once that is this long,
    /// is dropped to make room; one at a time, as long as connections wait. Shorter than
    /// admissionWait, so that clients that only keep a slot cannot keep newcomers out.
    std::chrono::milliseconds idleWhenFull{1000};
    /// A frame must be complete this long after its first byte; otherwise the stream is out of
    /// step and the TCP client is dropped.
    std::chrono::milliseconds frameTimeout{2000};
    /// The pseudo-terminal cannot be dropped: after any input that is not a frame (a bad
    /// length, or a frame left unfinished), whatever it holds is thrown away until its input has
    /// been quiet for this long, and the next byte starts a frame; or until a read holds a whole
    /// plausible frame (a request's type byte, a length of 2 to 64) that ends the read or is
    /// followed by another, where frames start again.
    std::chrono::milliseconds quietPeriod{100};
    /// Receives one line per notable event (dropped input, refusals); may be empty. Called on
    /// the serving thread: it must not block (see LogQueue).
    std::function<void(const std::string&)> log;
    /// Also log every connection and disconnection.
    bool verbose = false;
    /// When not empty, every TCP client must first hand over this key (a telegram of the
    /// server's own, Op::kServerKey; see Comm::TcpTarget::key) before its telegrams reach the
    /// brick: one that sends another telegram first, or a wrong key, is dropped. The key is
    /// never logged. The pseudo-terminal and in-process callers need none.
    std::string key;
    /// Pass BOOT and DELETE USER FLASH on to the brick; otherwise they are refused (see
    /// screenTelegram()).
    bool allowBootAndWipe = false;
    /// File handles of the brick's 16 that one client may hold at once.
    std::size_t handleShare = 4;
};

/// Serves one brick to clients that speak the brick's Bluetooth framing (a 2-byte
/// little-endian length, then the telegram): over TCP and, when asked, over a pseudo-terminal
/// in raw mode, so that programs which open serial device files can use it. Telegrams of up to
/// 128 bytes, the brick's Bluetooth buffer, are taken; a relayed brick whose link carries less
/// answers longer ones with status 0xBF (see LinkPort). The brick is
/// either answered in place (the virtual brick, at the pace the options ask) or reached over a
/// link (a real brick, relayed).
///
/// The brick takes one telegram at a time. Clients with a telegram waiting take turns, one
/// telegram each, so none can crowd out the others; each reply goes to the client that asked;
/// telegrams that want no reply are passed on and never answered; a reply the brick does not
/// give in time is not given to the client either, nor, when it comes later, to another (the
/// relay keeps the transport's account of owed replies, Comm::OwedReplies). Whatever a client
/// sends, the server's memory stays bounded: a frame with length 0 or over 128 drops that TCP
/// client, unanswered replies stop reading from that client, and connections beyond
/// maxClients wait or are closed. The handles a client's requests opened on the brick and did
/// not close are closed for it when it goes (see HandleLedger). No client reaches what is
/// another's or wrecks the brick for all: a handle is used only by the client that opened it,
/// each holds at most its share of them, and BOOT and DELETE USER FLASH are refused unless
/// allowed (see screenTelegram()); with a key, only clients that have it are served.
///
/// Thread safety: open(), watch() and run() are called from one thread; stop() and
/// openLocalLink() may be called from any thread.
class Server {
public:
    /// Called when a watched descriptor is readable (or closed); returns false to stop watching.
    using InputHandler = std::function<bool()>;

    /// Serves a brick answered in place; the handler is borrowed and must outlive the server.
    Server(Sim::TelegramHandler& vHandler, ServerOptions vOptions);
    /// Relays to the brick at the far end of `vLink`.
    Server(std::unique_ptr<Comm::Link> vLink, ServerOptions vOptions);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Starts listening and, when asked, opens the pseudo-terminal. Returns an empty string on
    /// success, otherwise why it failed (e.g. "cannot listen on 127.0.0.1:8765: Address
    /// already in use"); nothing is then served.
    std::string open();

    /// The TCP port listened on (the chosen one when the options asked for 0); 0 before open().
    std::uint16_t port() const;
    /// Path of the pseudo-terminal's device file clients open; empty without one.
    std::string ptyPath() const;
    /// True when the listening address is not a loopback address.
    bool reachableFromNetwork() const;

    /// Also waits on `vFd` while running and calls `vHandler` when it is readable; the
    /// descriptor stays the caller's. For the console and the signal pipe of a tool. A handler
    /// may add watches.
    void watch(int vFd, InputHandler vHandler);

    /// A link for a caller in this process (a dashboard polling the brick) whose telegrams
    /// take their turn with the clients'. It fails with Closed once the server has stopped.
    std::unique_ptr<Comm::Link> openLocalLink();

    /// Serves until stop() is called (also when stop() came before run()). Returns an empty
    /// string after stop(), otherwise why serving failed (e.g. the brick went away).
    std::string run();

    /// Makes run() return soon. Only writes one byte to a pipe, so it is safe from any thread.
    void stop();

private:
    class Loop;
    std::unique_ptr<Loop> lLoop;
};

} // namespace Serve
