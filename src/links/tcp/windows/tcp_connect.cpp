#include "links/tcp/tcp_connect.h"

#include "links/stream/windows/socket_stream.h"
#include "links/windows/system_error.h"
#include "protocol/deadline.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace Comm {
namespace {

// Connects a fresh socket without blocking past vTimeout; 0 or the Winsock error.
int connectWithin(SOCKET vSocket, const addrinfo& vAddress, std::chrono::milliseconds vTimeout) {
    u_long lNonBlocking = 1;
    ::ioctlsocket(vSocket, FIONBIO, &lNonBlocking);
    if (::connect(vSocket, vAddress.ai_addr, static_cast<int>(vAddress.ai_addrlen)) == 0) {
        return 0;
    }
    const int lError = ::WSAGetLastError();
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

} // namespace

TcpConnection connectTcp(const TcpTarget& vTarget, std::chrono::milliseconds vTimeout) {
    TcpConnection lResult;
    // Held until the socket's own stream takes Winsock over.
    WinsockUse lWinsock;
    if (lWinsock.error() != 0) {
        lResult.code = OutcomeCode::OpenFailed;
        lResult.message = "cannot start Winsock: " +
                          windowsErrorText(static_cast<unsigned long>(lWinsock.error()));
        return lResult;
    }
    addrinfo lHints{};
    lHints.ai_family = AF_UNSPEC;
    lHints.ai_socktype = SOCK_STREAM;
    lHints.ai_protocol = IPPROTO_TCP;
    addrinfo* lAddresses = nullptr;
    const int lLookup = ::getaddrinfo(vTarget.host.c_str(), std::to_string(vTarget.port).c_str(),
                                      &lHints, &lAddresses);
    if (lLookup != 0) {
        lResult.code = OutcomeCode::NotFound;
        lResult.message = "cannot resolve '" + shownInMessage(vTarget.host) +
                          "': " + windowsErrorText(static_cast<unsigned long>(lLookup));
        return lResult;
    }
    SOCKET lSocket = INVALID_SOCKET;
    int lError = 0;
    for (const addrinfo* lAddress = lAddresses; lAddress != nullptr && lSocket == INVALID_SOCKET;
         lAddress = lAddress->ai_next) {
        lSocket = ::socket(lAddress->ai_family, lAddress->ai_socktype, lAddress->ai_protocol);
        if (lSocket == INVALID_SOCKET) {
            lError = ::WSAGetLastError();
            continue;
        }
        lError = connectWithin(lSocket, *lAddress, vTimeout);
        if (lError != 0) {
            ::closesocket(lSocket);
            lSocket = INVALID_SOCKET;
        }
    }
    ::freeaddrinfo(lAddresses);
    if (lSocket == INVALID_SOCKET) {
        lResult.code = lError == WSAECONNREFUSED ? OutcomeCode::NotFound : OutcomeCode::OpenFailed;
        lResult.message = "cannot connect to tcp://" + tcpAddressText(vTarget) + ": " +
                          windowsErrorText(static_cast<unsigned long>(lError));
        return lResult;
    }
    const BOOL lNoDelay = TRUE;
    ::setsockopt(lSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&lNoDelay),
                 sizeof lNoDelay);
    lResult.stream = std::make_unique<SocketStream>(lSocket);
    return lResult;
}

} // namespace Comm
