/*
 * Bounds a connect by time: the socket is made non-blocking, connect() is started, and poll()
 * waits for the attempt to end. Failures come back as errno values, and the descriptor stays the
 * caller's to close.
 */
#include "links/tcp/socket_connect.h"

#include "protocol/deadline.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>

namespace Comm {

int connectWithin(int vFd, const sockaddr* vAddress, socklen_t vSize,
                  std::chrono::milliseconds vTimeout) {
    ::fcntl(vFd, F_SETFL, ::fcntl(vFd, F_GETFL, 0) | O_NONBLOCK);
    if (::connect(vFd, vAddress, vSize) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return errno;
    }
    const auto lDeadline = std::chrono::steady_clock::now() + vTimeout;
    for (;;) {
        pollfd lPoll{vFd, POLLOUT, 0};
        const int lReady = ::poll(&lPoll, 1, static_cast<int>(timeLeft(lDeadline).count()));
        if (lReady == 0) {
            return ETIMEDOUT;
        }
        if (lReady < 0) {
            if (errno == EINTR) {
                // The time left is worked out anew from the deadline, so repeated signals do not
                // lengthen the wait.
                continue;
            }
            return errno;
        }
        // Writable only means that the attempt ended; SO_ERROR tells how.
        int lError = 0;
        socklen_t lSize = sizeof lError;
        if (::getsockopt(vFd, SOL_SOCKET, SO_ERROR, &lError, &lSize) != 0) {
            return errno;
        }
        // A connection that hung up before it stood reports no error of its own.
        if (lError == 0 && (lPoll.revents & (POLLHUP | POLLERR)) != 0) {
            return ECONNREFUSED;
        }
        return lError;
    }
}

} // namespace Comm
