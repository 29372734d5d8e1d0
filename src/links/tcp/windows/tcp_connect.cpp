/*
 * Resolves the target through Winsock and tries its addresses in turn until one socket connects,
 * then hands that socket to a SocketStream. Winsock has to be started before the lookup and stay
 * up until the stream holds its own use of it. A failure returns a code and message and no stream.
 */
#include "links/tcp/tcp_connect.h"

#include <ostrel/system_error.h>

#include "links/stream/windows/socket_stream.h"
#include "links/tcp/windows/socket_connect.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace Comm {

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
    // Ends up with the last address's failure, whether from socket() or from connecting, and that
    // one is reported.
    int lError = 0;
    for (const addrinfo* lAddress = lAddresses; lAddress != nullptr && lSocket == INVALID_SOCKET;
         lAddress = lAddress->ai_next) {
        lSocket = ::socket(lAddress->ai_family, lAddress->ai_socktype, lAddress->ai_protocol);
        if (lSocket == INVALID_SOCKET) {
            lError = ::WSAGetLastError();
            continue;
        }
        // Each address gets the full vTimeout, so two that never answer cost twice that.
        lError = connectWithin(lSocket, lAddress->ai_addr, static_cast<int>(lAddress->ai_addrlen),
                               vTimeout);
        if (lError != 0) {
            ::closesocket(lSocket);
            // The loop goes on only while this is INVALID_SOCKET; left at the closed handle, it
            // would skip the remaining addresses.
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
    // The stream starts its own WinsockUse before lWinsock ends on return, so Winsock stays up in
    // between.
    lResult.stream = std::make_unique<SocketStream>(lSocket);
    return lResult;
}

} // namespace Comm
