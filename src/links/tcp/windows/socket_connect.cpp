/*
 * Turns a connect that could block for long into one bounded by a time-out. It makes the socket
 * non-blocking, starts the connect, polls for the outcome and then asks the socket for it. The
 * result is 0 when connected and otherwise the Winsock error.
 */
#include "links/tcp/windows/socket_connect.h"

#include "protocol/deadline.h"

namespace Comm {

int connectWithin(SOCKET vSocket, const sockaddr* vAddress, int vSize,
                  std::chrono::milliseconds vTimeout) {
    u_long lNonBlocking = 1;
    ::ioctlsocket(vSocket, FIONBIO, &lNonBlocking);
    if (::connect(vSocket, vAddress, vSize) == 0) {
        return 0;
    }
    const int lError = ::WSAGetLastError();
    // WSAEWOULDBLOCK means that the attempt is under way; other errors are final.
    if (lError != WSAEWOULDBLOCK) {
        return lError;
    }
    const auto lDeadline = std::chrono::steady_clock::now() + vTimeout;
    WSAPOLLFD lPoll{vSocket, POLLWRNORM, 0};
    const int lReady = ::WSAPoll(&lPoll, 1, static_cast<INT>(timeLeft(lDeadline).count()));
    if (lReady == 0) {
        return WSAETIMEDOUT;
    }
    if (lReady < 0) {
        return ::WSAGetLastError();
    }
    // Readiness says only that the attempt has ended; SO_ERROR says how.
    int lSocketError = 0;
    int lSize = sizeof lSocketError;
    if (::getsockopt(vSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&lSocketError),
                     &lSize) != 0) {
        return ::WSAGetLastError();
    }
    // A refused connection is reported as an error or a hang-up, with SO_ERROR not always set.
    if (lSocketError == 0 && (lPoll.revents & (POLLHUP | POLLERR)) != 0) {
        return WSAECONNREFUSED;
    }
    return lSocketError;
}

} // namespace Comm
