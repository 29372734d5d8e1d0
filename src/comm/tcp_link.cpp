#include "tcp_link.h"

#include "errno_text.h"
#include "fd_stream_link.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Comm {
namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr std::chrono::milliseconds kTcpReplyTimeout{1000};

// Connects one address without blocking past the time-out; returns the socket or -1 with errno.
int connectWithTimeout(const addrinfo& vAddress) {
    const int lFd = ::socket(vAddress.ai_family, vAddress.ai_socktype | SOCK_CLOEXEC,
                             vAddress.ai_protocol);
    if (lFd < 0) {
        return -1;
    }
    ::fcntl(lFd, F_SETFL, ::fcntl(lFd, F_GETFL, 0) | O_NONBLOCK);
    if (::connect(lFd, vAddress.ai_addr, vAddress.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            const int lErrno = errno;
            ::close(lFd);
            errno = lErrno;
            return -1;
        }
        pollfd lPoll{lFd, POLLOUT, 0};
        int lReady = 0;
        do {
            lReady = ::poll(&lPoll, 1, kConnectTimeoutMs);
        } while (lReady < 0 && errno == EINTR);
        int lError = 0;
        socklen_t lSize = sizeof lError;
        if (lReady == 0) {
            lError = ETIMEDOUT;
        } else if (lReady < 0) {
            lError = errno;
        } else {
            ::getsockopt(lFd, SOL_SOCKET, SO_ERROR, &lError, &lSize);
        }
        if (lError != 0) {
            ::close(lFd);
            errno = lError;
            return -1;
        }
    }
    const int lNoDelay = 1;
    ::setsockopt(lFd, IPPROTO_TCP, TCP_NODELAY, &lNoDelay, sizeof lNoDelay);
    return lFd;
}

} // namespace

LinkOpening openTcpLink(const TcpTarget& vTarget) {
    const std::string lWhere = vTarget.host + ":" + std::to_string(vTarget.port);
    addrinfo lHints{};
    lHints.ai_family = AF_UNSPEC;
    lHints.ai_socktype = SOCK_STREAM;
    addrinfo* lAddresses = nullptr;
    const int lLookup = ::getaddrinfo(vTarget.host.c_str(), std::to_string(vTarget.port).c_str(),
                                      &lHints, &lAddresses);
    if (lLookup != 0) {
        return LinkOpening::failed(OutcomeCode::NotFound, "cannot resolve '" + vTarget.host +
                                                              "': " + ::gai_strerror(lLookup));
    }
    int lFd = -1;
    int lErrno = 0;
    for (const addrinfo* lAddress = lAddresses; lAddress != nullptr && lFd < 0;
         lAddress = lAddress->ai_next) {
        lFd = connectWithTimeout(*lAddress);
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
