/*
 * Lets the HTTP library read and write a non-blocking socket as if it blocked, with time limits.
 * read() serves the connection's pending bytes first and calls recv() only when they are used up;
 * write() loops until everything is sent. Both wait in waitFor(), which also watches the stop
 * descriptor. lUsed marks how far into pending the library has read, and dropRead() removes that
 * part.
 */
#include "connection_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace Web {
namespace {

constexpr std::size_t kReadChunk = 4096;

} // namespace

ConnectionStream::ConnectionStream(Connection& vConnection, int vStopFd,
                                   std::chrono::milliseconds vWriteTimeout)
    : lConnection(vConnection), lStopFd(vStopFd), lWriteTimeout(vWriteTimeout) {}

bool ConnectionStream::waitFor(short vEvents, std::chrono::steady_clock::time_point vUntil) const {
    for (;;) {
        // Worked out afresh on each turn, so a signal that interrupts poll() does not lengthen the
        // wait. Less than a whole millisecond left counts as none.
        const auto lLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               vUntil - std::chrono::steady_clock::now())
                               .count();
        if (lLeft <= 0) {
            return false;
        }
        pollfd lPolled[] = {{lConnection.fd(), vEvents, 0}, {lStopFd, POLLIN, 0}};
        const int lReady = ::poll(lPolled, 2, static_cast<int>(lLeft));
        if (lReady < 0 && errno == EINTR) {
            continue;
        }
        // A stop wins even when the connection is ready too. An error or hang-up on the connection
        // also counts as ready, and the following recv() or send() then reports it.
        return lReady > 0 && lPolled[1].revents == 0 && lPolled[0].revents != 0;
    }
}

bool ConnectionStream::is_readable() const {
    // Bytes already buffered are readable at once, even past the deadline.
    return lUsed < lConnection.pending.size() || waitFor(POLLIN, lConnection.deadline);
}

bool ConnectionStream::is_writable() const {
    return waitFor(POLLOUT, std::chrono::steady_clock::now() + lWriteTimeout);
}

ssize_t ConnectionStream::read(char* vData, size_t vSize) {
    std::string& lPending = lConnection.pending;
    if (lUsed == lPending.size()) {
        dropRead();
        if (!waitFor(POLLIN, lConnection.deadline)) {
            return -1;
        }
        char lChunk[kReadChunk];
        const ssize_t lRead = ::recv(lConnection.fd(), lChunk, sizeof lChunk, 0);
        if (lRead <= 0) {
            return lRead;
        }
        // Received bytes go through pending because the caller may want fewer: if 4096 arrive and
        // 100 are asked for, lUsed becomes 100 and later reads take the rest without touching the
        // socket.
        lPending.append(lChunk, static_cast<std::size_t>(lRead));
    }
    const std::size_t lCopied = std::min(vSize, lPending.size() - lUsed);
    lPending.copy(vData, lCopied, lUsed);
    lUsed += lCopied;
    return static_cast<ssize_t>(lCopied);
}

ssize_t ConnectionStream::write(const char* vData, size_t vSize) {
    std::size_t lSent = 0;
    while (lSent < vSize) {
        // Each turn waits anew, so the timeout applies to each wait for room and not to the whole
        // of a long answer.
        if (!is_writable()) {
            return -1;
        }
        const ssize_t lWritten =
            ::send(lConnection.fd(), vData + lSent, vSize - lSent, MSG_NOSIGNAL);
        if (lWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (lWritten <= 0) {
            return -1;
        }
        // The socket may take only part of the data; the next turn goes on from there.
        lSent += static_cast<std::size_t>(lWritten);
    }
    return static_cast<ssize_t>(vSize);
}

void ConnectionStream::get_remote_ip_and_port(std::string& vAddress, int& vPort) const {
    vAddress = lConnection.address();
    vPort = lConnection.port();
}

void ConnectionStream::get_local_ip_and_port(std::string& vAddress, int& vPort) const {
    sockaddr_storage lLocal{};
    socklen_t lSize = sizeof lLocal;
    // Cleared first, so a failed getsockname() leaves an empty address and port 0.
    vAddress.clear();
    vPort = 0;
    if (::getsockname(lConnection.fd(), reinterpret_cast<sockaddr*>(&lLocal), &lSize) == 0) {
        addressAndPort(lLocal, vAddress, vPort);
    }
}

socket_t ConnectionStream::socket() const { return lConnection.fd(); }

void ConnectionStream::dropRead() {
    // lUsed is an offset into pending, so the erase and the reset must stay together.
    lConnection.pending.erase(0, lUsed);
    lUsed = 0;
}

} // namespace Web
