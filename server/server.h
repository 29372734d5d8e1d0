#pragma once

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
    /// TCP clients served at once; further connections are closed at once.
    std::size_t maxClients = 32;
    /// A frame must be complete this long after its first byte; otherwise the stream is out of
    /// step: a TCP client is dropped, the pseudo-terminal's partial frame is thrown away.
    std::chrono::milliseconds frameTimeout{2000};
    /// After a bad length on the pseudo-terminal, its input is thrown away until none has come
    /// for this long; then the next byte starts a frame.
    std::chrono::milliseconds resyncPause{100};
    /// Receives one line per notable event (connections, dropped input); may be empty.
    std::function<void(const std::string&)> log;
};

/// Serves one brick (any TelegramHandler) to clients that speak the brick's Bluetooth framing
/// (a 2-byte little-endian length, then the telegram): over TCP and, when asked, over a
/// pseudo-terminal in raw mode, so that programs which open serial device files can use it.
///
/// Telegrams of all clients are answered one at a time, in the order they are read, on the
/// thread that calls run(). Whatever a client sends, the server's memory stays bounded: a
/// frame with length 0 or over 64 drops that TCP client (the pseudo-terminal, which cannot be
/// dropped, skips its input until it pauses), unanswered replies stop reading from that
/// client, and connections beyond maxClients are refused.
///
/// Thread safety: open(), watch() and run() are called from one thread; stop() may be called
/// from any thread.
class Server {
public:
    /// Called when a watched descriptor is readable (or closed); returns false to stop watching.
    using InputHandler = std::function<bool()>;

    /// The handler is borrowed and must outlive the server.
    Server(Sim::TelegramHandler& vHandler, ServerOptions vOptions);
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
    /// descriptor stays the caller's. For the console and the signal pipe of a tool.
    void watch(int vFd, InputHandler vHandler);

    /// Serves until stop() is called (also when stop() came before run()). Returns an empty
    /// string after stop(), otherwise why serving failed.
    std::string run();

    /// Makes run() return soon. Only writes one byte to a pipe, so it is safe from any thread.
    void stop();

private:
    class Loop;
    std::unique_ptr<Loop> lLoop;
};

} // namespace Serve
