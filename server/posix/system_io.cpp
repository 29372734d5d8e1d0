/*
 * Wraps the POSIX calls the server needs for sockets, wake-up pairs, reading, writing and polling.
 * Descriptors made here are non-blocking and closed on exec, so a call with nothing to do returns
 * at once with an error that isTransient() recognises. Callers read lastError() right after a
 * failed call, before anything else can change errno.
 */
#include "system_io.h"

#include <ostrel/system_error.h>

#include <cerrno>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace Serve {

SocketUse::SocketUse() = default;
SocketUse::~SocketUse() = default;

void closeDescriptor(int vFd) { ::close(vFd); }

bool makeWakePair(UniqueFd& vRead, UniqueFd& vWrite) {
    int lPair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, lPair) != 0) {
        return false;
    }
    vRead = UniqueFd(lPair[0]);
    vWrite = UniqueFd(lPair[1]);
    return true;
}

void sendWake(int vWrite) {
    const std::uint8_t lByte = 1;
    // MSG_NOSIGNAL: the reading end may be gone already, which is not worth a SIGPIPE.
    [[maybe_unused]] const ssize_t lSent = ::send(vWrite, &lByte, 1, MSG_NOSIGNAL);
}

// Ends only when recv() finds nothing more, so vRead has to be non-blocking, as makeWakePair()
// makes it.
void drainWake(int vRead) {
    std::uint8_t lScratch[64];
    while (::recv(vRead, lScratch, sizeof lScratch, 0) > 0) {
    }
}

int openSocket(int vFamily, int vType, int vProtocol) {
    return ::socket(vFamily, vType | SOCK_NONBLOCK | SOCK_CLOEXEC, vProtocol);
}

void allowQuickRebind(int vListening) {
    const int lOn = 1;
    ::setsockopt(vListening, SOL_SOCKET, SO_REUSEADDR, &lOn, sizeof lOn);
}

int acceptClient(int vListening, sockaddr_storage& vAddress, socklen_t& vSize) {
    const socklen_t lRoom = vSize;
    for (;;) {
        // accept4() overwrites vSize with the address's length, so every retry starts again from
        // the room the caller gave.
        vSize = lRoom;
        const int lFd = ::accept4(vListening, reinterpret_cast<sockaddr*>(&vAddress), &vSize,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A client that gave up before it was taken is no failure: take the next.
        if (lFd >= 0 || (errno != EINTR && errno != ECONNABORTED)) {
            return lFd;
        }
    }
}

long readSome(int vFd, bool, std::uint8_t* vBytes, std::size_t vSize) {
    return static_cast<long>(::read(vFd, vBytes, vSize));
}

long writeSome(int vFd, bool vTerminal, const std::uint8_t* vBytes, std::size_t vSize) {
    // send() keeps a vanished TCP peer from raising SIGPIPE; a terminal only takes write().
    return static_cast<long>(vTerminal ? ::write(vFd, vBytes, vSize)
                                       : ::send(vFd, vBytes, vSize, MSG_NOSIGNAL));
}

int lastError() { return errno; }

bool isTransient(int vError) {
    return vError == EINTR || vError == EAGAIN || vError == EWOULDBLOCK;
}

std::string errorText(int vError) { return Comm::errnoText(vError); }

pollfd pollEntry(int vFd, short vEvents) { return {vFd, vEvents, 0}; }

// Without vLeft the wait has no time limit. A duration is split for ppoll(): 1.5 s becomes 1 s and
// 500000000 ns. A signal during the wait counts as 0 ready descriptors, so the caller goes round
// again instead of failing.
int waitReady(std::vector<pollfd>& vFds, std::optional<std::chrono::steady_clock::duration> vLeft) {
    timespec lWait{};
    if (vLeft) {
        const auto lNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(*vLeft);
        lWait.tv_sec = static_cast<time_t>(lNanoseconds.count() / 1000000000);
        lWait.tv_nsec = static_cast<long>(lNanoseconds.count() % 1000000000);
    }
    const int lReady = ::ppoll(vFds.data(), vFds.size(), vLeft ? &lWait : nullptr, nullptr);
    return lReady < 0 && errno == EINTR ? 0 : lReady;
}

} // namespace Serve
