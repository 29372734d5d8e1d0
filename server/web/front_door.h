#pragma once

#include "unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace Web {

/// The numeric address and the port of a socket address.
void addressAndPort(const sockaddr_storage& vSocketAddress, std::string& vAddress, int& vPort);

class FrontDoor;

/// One accepted HTTP connection: its socket (non-blocking), who it is, and what has been read
/// from it and not yet used (a request head, perhaps part of the body or of the next request).
class Connection {
public:
    Connection(FrontDoor& vDoor, Serve::UniqueFd vFd, std::string vAddress, int vPort);
    /// Closes the socket and frees its place in its address's count.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return lFd.get(); }
    const std::string& address() const { return lAddress; }
    int port() const { return lPort; }

    /// Read but not yet used.
    std::string pending;
    /// When the request now awaited must have arrived whole (head and body).
    std::chrono::steady_clock::time_point deadline;
    /// Requests answered on this connection.
    std::size_t answered = 0;

private:
    FrontDoor& lDoor;
    // Closed after the destructor's body.
    Serve::UniqueFd lFd;
    std::string lAddress;
    int lPort;
};

/// Takes the connections of an HTTP server on one thread of its own and keeps each until its
/// request head has arrived whole: only then is the connection handed on to be answered, so a
/// client that sends its head a byte at a time, or opens a connection and says nothing, holds
/// no worker. Between requests a kept-alive connection comes back here to wait again.
///
/// Limits: a head must arrive whole within `request` of its first byte, a kept-alive
/// connection may stay silent for `idle`, and one address may hold `perAddress` connections
/// (`total` in all). A connection over a limit closes the idlest silent one waiting here (of
/// its address, when that is the limit), or is answered 503 at once and closed when none is
/// silent; one too slow is answered 408 (or just closed when it had sent nothing).
class FrontDoor {
public:
    struct Limits {
        std::chrono::milliseconds idle{5000};
        std::chrono::milliseconds request{5000};
        std::size_t perAddress = 24;
        std::size_t total = 256;
        /// The longest request head taken; a longer one is answered 431.
        std::size_t maxHead = 16 * 1024;
    };
    /// Called on the door's thread with a connection whose head has arrived; must not block.
    using Ready = std::function<void(std::unique_ptr<Connection>)>;

    /// Takes over `vListening` (a non-blocking listening socket).
    FrontDoor(Serve::UniqueFd vListening, Limits vLimits, Ready vReady);
    /// Stops.
    ~FrontDoor();
    FrontDoor(const FrontDoor&) = delete;
    FrontDoor& operator=(const FrontDoor&) = delete;

    void start();
    /// Closes the port and every connection waiting here; connections being answered end when
    /// they come back (or fail their next read or write: see stopFd()). Returns once the
    /// door's thread has ended.
    void stop();

    /// Hands back a connection whose answer is complete, to wait for its next request; the
    /// connection is closed instead when the door has stopped.
    void giveBack(std::unique_ptr<Connection> vConnection);
    /// Readable once stop() has begun: whoever waits on a connection waits on this too.
    int stopFd() const { return lStopRead.get(); }

private:
    friend class Connection;
    void run();
    void accept();
    void admit(Serve::UniqueFd vFd, const std::string& vAddress, int vPort);
    // Closes the silent waiting connection (of `vAddress`, when given) idle longest; false when
    // there is none.
    bool closeIdlest(const std::string* vAddress);
    // Reads what `vConnection` sent; false when it is done with (closed, handed on or refused).
    bool read(std::unique_ptr<Connection>& vConnection);
    // Hands the connection on when its head is whole; false when it is gone from here.
    bool handOnIfWhole(std::unique_ptr<Connection>& vConnection);
    void forget(const std::string& vAddress);

    Serve::UniqueFd lListening;
    Limits lLimits;
    Ready lReady;
    Serve::UniqueFd lStopRead;
    Serve::UniqueFd lStopWrite;
    Serve::UniqueFd lWakeRead;
    Serve::UniqueFd lWakeWrite;
    std::thread lThread;
    // Connections waiting for a request: only the door's thread touches these.
    std::vector<std::unique_ptr<Connection>> lWaiting;

    // Guards what follows.
    std::mutex lMutex;
    std::vector<std::unique_ptr<Connection>> lReturned;
    std::map<std::string, std::size_t> lPerAddress;
    std::size_t lOpen = 0;
    bool lStopped = false;
};

} // namespace Web
