/*
 * Turns a host and port into a connected stream: resolves the name, tries the addresses in the
 * resolver's order, and wraps the first socket that connects in an FdStream. A failure leaves the
 * stream empty and fills in code and message instead.
 */
#include "links/tcp/tcp_connect.h"

#include <ostrel/system_error.h>

#include "links/stream/fd_stream_link.h"
#include "links/tcp/socket_connect.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Comm {
namespace {

// Connects one address; returns the socket or -1 with errno.
int connectAddress(const addrinfo& vAddress, std::chrono::milliseconds vTimeout) {
    const int lFd =
        ::socket(vAddress.ai_family, vAddress.ai_socktype | SOCK_CLOEXEC, vAddress.ai_protocol);
    if (lFd < 0) {
        return -1;
    }
    const int lError = connectWithin(lFd, vAddress.ai_addr, vAddress.ai_addrlen, vTimeout);
    if (lError != 0) {
        ::close(lFd);
        // close() may change errno, so the connect error is put back for the caller to read.
        errno = lError;
        return -1;
    }
    const int lNoDelay = 1;
    ::setsockopt(lFd, IPPROTO_TCP, TCP_NODELAY, &lNoDelay, sizeof lNoDelay);
    return lFd;
}

} // namespace

TcpConnection connectTcp(const TcpTarget& vTarget, std::chrono::milliseconds vTimeout) {
    TcpConnection lResult;
    addrinfo lHints{};
    lHints.ai_family = AF_UNSPEC;
    lHints.ai_socktype = SOCK_STREAM;
    addrinfo* lAddresses = nullptr;
    const int lLookup = ::getaddrinfo(vTarget.host.c_str(), std::to_string(vTarget.port).c_str(),
                                      &lHints, &lAddresses);
    if (lLookup != 0) {
        lResult.code = OutcomeCode::NotFound;
        lResult.message =
            "cannot resolve '" + shownInMessage(vTarget.host) + "': " + ::gai_strerror(lLookup);
        return lResult;
    }
    int lFd = -1;
    int lErrno = 0;
    // vTimeout applies to each address anew: with 3000 ms and two silent addresses the loop can
    // take 6 s.
    for (const addrinfo* lAddress = lAddresses; lAddress != nullptr && lFd < 0;
         lAddress = lAddress->ai_next) {
        lFd = connectAddress(*lAddress, vTimeout);
        // Means something only while lFd is still -1; after the loop it holds the last address's
        // failure.
        lErrno = errno;
    }
    ::freeaddrinfo(lAddresses);
    if (lFd < 0) {
        lResult.code = lErrno == ECONNREFUSED ? OutcomeCode::NotFound : OutcomeCode::OpenFailed;
        lResult.message =
            "cannot connect to tcp://" + tcpAddressText(vTarget) + ": " + errnoText(lErrno);
        return lResult;
    }
    lResult.stream = std::make_unique<FdStream>(lFd);
    return lResult;
}

} // namespace Comm
