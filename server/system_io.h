#pragma once

#include "system_sockets.h"
#include "unique_fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Serve {

/// What serving asks of the operating system, one file per system (posix/, windows/). Every
/// descriptor the server waits on is a socket on Windows, where WSAPoll takes nothing else;
/// Winsock's socket handles fit an int, which is how the server carries them.

/// Keeps the system's sockets usable while it lives (Winsock counts its users).
class SocketUse {
public:
    SocketUse();
    ~SocketUse();
    SocketUse(const SocketUse&) = delete;
    SocketUse& operator=(const SocketUse&) = delete;
    /// Why sockets cannot be used; empty when they can.
    const std::string& error() const { return lError; }

private:
    std::string lError;
};

/// A connected pair for wake-ups: a byte sent to vWrite makes vRead readable. Both ends are
/// non-blocking. False, with lastError() set, when it cannot be made.
bool makeWakePair(UniqueFd& vRead, UniqueFd& vWrite);
/// Sends one wake-up byte; a full or closed pair is no error (a wake-up is then pending or
/// nobody waits).
void sendWake(int vWrite);
/// Takes every wake-up byte there is.
void drainWake(int vRead);

/// A non-blocking socket that child processes do not inherit; -1 with lastError() set.
int openSocket(int vFamily, int vType, int vProtocol);
/// Lets a restarted server bind its port again while the old connections' TIME_WAIT lasts,
/// and no more than that (Windows' SO_REUSEADDR would let two servers share a port).
void allowQuickRebind(int vListening);
/// The next waiting connection as a non-blocking socket, or -1 with lastError() set.
int acceptClient(int vListening, sockaddr_storage& vAddress, socklen_t& vSize);
/// Reads or writes what the descriptor takes now: a socket, or (`vTerminal`) a terminal.
/// Returns the count, 0 at the end of a socket's input, or -1 with lastError() set.
long readSome(int vFd, bool vTerminal, std::uint8_t* vBytes, std::size_t vSize);
long writeSome(int vFd, bool vTerminal, const std::uint8_t* vBytes, std::size_t vSize);

/// The error of the last failed call above (errno, or Winsock's code).
int lastError();
/// Whether that error only means "not now": try again later.
bool isTransient(int vError);
/// The system's words for it.
std::string errorText(int vError);

/// A poll entry; a negative descriptor is skipped.
pollfd pollEntry(int vFd, short vEvents);
/// Waits until an entry is ready or `vLeft` has passed (none: no limit). Returns the number
/// ready, 0 on time-out or an interruption by a signal, -1 with lastError() set on failure.
int waitReady(std::vector<pollfd>& vFds, std::optional<std::chrono::steady_clock::duration> vLeft);

} // namespace Serve
