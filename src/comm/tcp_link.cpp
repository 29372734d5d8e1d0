/*
 * Resolves a host, tries its addresses in order until one connects, and wraps the socket in an
 * FdStreamLink. connectAddress reports failure as -1 with errno, which openTcpLink reads right
 * after the call, so the error it reports belongs to the last address tried.
 */
#include "tcp_link.h"

#include "errno_text.h"
#include "fd_stream_link.h"
#include "socket_connect.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Comm {
namespace {

// Applies to each address separately: three addresses that stay silent can take about 9 seconds.
constexpr std::chrono::milliseconds kConnectTimeout{3000};
constexpr std::chrono::milliseconds kTcpReplyTimeout{1000};

// Connects one address; returns the socket or -1 with errno.
int connectAddress(const addrinfo& vAddress) {
    const int lFd =
        ::socket(vAddress.ai_family, vAddress.ai_socktype | SOCK_CLOEXEC, vAddress.ai_protocol);
    if (lFd < 0) {
        return -1;
    }
    const int lError = connectWithin(lFd, vAddress.ai_addr, vAddress.ai_addrlen, kConnectTimeout);
    if (lError != 0) {
        ::close(lFd);
        // Set after close(), which may change errno itself.
        errno = lError;
        return -1;
    }
    // Without this, a small telegram could be held back until earlier data is acknowledged. The
    // result is ignored because the link works either way.
    const int lNoDelay = 1;
    ::setsockopt(lFd, IPPROTO_TCP, TCP_NODELAY, &lNoDelay, sizeof lNoDelay);
    return lFd;
}

} // namespace

LinkOpening openTcpLink(const TcpTarget& vTarget) {
    const std::string lWhere = shownInMessage(vTarget.host) + ":" + std::to_string(vTarget.port);
    addrinfo lHints{};
    // Allows both IPv4 and IPv6 addresses.
    lHints.ai_family = AF_UNSPEC;
    lHints.ai_socktype = SOCK_STREAM;
    addrinfo* lAddresses = nullptr;
    const int lLookup = ::getaddrinfo(vTarget.host.c_str(), std::to_string(vTarget.port).c_str(),
                                      &lHints, &lAddresses);
    if (lLookup != 0) {
        return LinkOpening::failed(OutcomeCode::NotFound, "cannot resolve '" +
                                                              shownInMessage(vTarget.host) +
                                                              "': " + ::gai_strerror(lLookup));
    }
    int lFd = -1;
    int lErrno = 0;
    for (const addrinfo* lAddress = lAddresses; lAddress != nullptr && lFd < 0;
         lAddress = lAddress->ai_next) {
        lFd = connectAddress(*lAddress);
        // Saved before freeaddrinfo can disturb errno; it has a meaning only if lFd is still
        // negative.
        lErrno = errno;
    }
    ::freeaddrinfo(lAddresses);
    if (lFd < 0) {
        return LinkOpening::failed(lErrno == ECONNREFUSED ? OutcomeCode::NotFound
                                                          : OutcomeCode::OpenFailed,
                                   "cannot connect to tcp://" + lWhere + ": " + errnoText(lErrno));
    }
    return LinkOpening::opened(
        std::make_unique<FdStreamLink>(lFd, "tcp://" + lWhere, kTcpReplyTimeout));
}

} // namespace Comm
