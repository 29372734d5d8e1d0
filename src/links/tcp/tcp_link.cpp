#include "links/tcp/tcp_link.h"

#include "links/errno_text.h"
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
        errno = lError;
        return -1;
    }
    const int lNoDelay = 1;
    ::setsockopt(lFd, IPPROTO_TCP, TCP_NODELAY, &lNoDelay, sizeof lNoDelay);
    return lFd;
}

// A stream link whose far end is a server (`ostrel sim`, `ostrel serve`): when the connection
// closes, that is the server's doing, and a server that serves its most clients closes newcomers.
class TcpLink : public FdStreamLink {
public:
    using FdStreamLink::FdStreamLink;

    IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        return noteClosed(FdStreamLink::send(vTelegram, vLength));
    }
    IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                     std::chrono::milliseconds vTimeout) override {
        return noteClosed(FdStreamLink::receive(vBuffer, vCapacity, vLength, vTimeout));
    }
    std::string errorText() const override {
        const std::string lText = FdStreamLink::errorText();
        return lClosed ? "the server closed the connection (it may be full): " + lText : lText;
    }

private:
    IoStatus noteClosed(IoStatus vStatus) {
        lClosed = lClosed || vStatus == IoStatus::Closed;
        return vStatus;
    }

    bool lClosed = false;
};

} // namespace

LinkOpening openTcpLink(const TcpTarget& vTarget) {
    const std::string lWhere = shownInMessage(vTarget.host) + ":" + std::to_string(vTarget.port);
    addrinfo lHints{};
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
        lErrno = errno;
    }
    ::freeaddrinfo(lAddresses);
    if (lFd < 0) {
        return LinkOpening::failed(lErrno == ECONNREFUSED ? OutcomeCode::NotFound
                                                          : OutcomeCode::OpenFailed,
                                   "cannot connect to tcp://" + lWhere + ": " + errnoText(lErrno));
    }
    // Without word that the brick's own link is Bluetooth, only what USB carries is sure to
    // get through a relay.
    return LinkOpening::opened(
        std::make_unique<TcpLink>(lFd, "tcp://" + lWhere, kTcpReplyTimeout,
                                  vTarget.bluetooth ? kMaxTelegramSize : kUsbTelegramSize));
}

} // namespace Comm
