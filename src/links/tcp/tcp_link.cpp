#include "links/tcp/tcp_link.h"

#include "links/stream/stream_link.h"
#include "links/tcp/tcp_connect.h"
#include <ostrel/opcodes.h>

#include <algorithm>
#include <array>

namespace Comm {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{3000};
constexpr std::chrono::milliseconds kTcpReplyTimeout{1000};

// A stream link whose far end is a server (`ostrel sim`, `ostrel serve`): when the connection
// closes between telegrams, that is the server's doing, and a server that serves its most
// clients closes newcomers.
class TcpLink : public StreamLink {
public:
    using StreamLink::StreamLink;

    IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        return noteClosed(StreamLink::send(vTelegram, vLength));
    }
    IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                     std::chrono::milliseconds vTimeout) override {
        return noteClosed(StreamLink::receive(vBuffer, vCapacity, vLength, vTimeout));
    }
    std::string errorText() const override {
        const std::string lText = StreamLink::errorText();
        return lClosed && !closedMidTelegram()
                   ? "the server closed the connection (it may be full, or ask for a key: key= in "
                     "the link): " +
                         lText
                   : lText;
    }

private:
    IoStatus noteClosed(IoStatus vStatus) {
        lClosed = lClosed || vStatus == IoStatus::Closed;
        return vStatus;
    }

    bool lClosed = false;
};

// Hands the server its key before any telegram of the caller's; "" when it took it.
std::string presentKey(Link& vLink, const TcpTarget& vTarget) {
    std::array<std::uint8_t, 2 + kLongestKey> lTelegram{Ostrel::Op::kSystemWithReply,
                                                        Ostrel::Op::kServerKey};
    std::copy(vTarget.key.begin(), vTarget.key.end(), lTelegram.begin() + 2);
    std::array<std::uint8_t, kMaxTelegramSize> lReply{};
    std::size_t lLength = 0;
    const std::string lServer = "the server at tcp://" + tcpAddressText(vTarget);
    if (vLink.send(lTelegram.data(), 2 + vTarget.key.size()) != IoStatus::Ok) {
        return lServer + " closed the connection before it was given the key";
    }
    const IoStatus lStatus = vLink.receive(lReply.data(), lReply.size(), lLength, kTcpReplyTimeout);
    if (lStatus == IoStatus::Closed) {
        return lServer + " closed the connection when given the key (it may be full)";
    }
    if (lStatus != IoStatus::Ok || lLength < 3 || lReply[0] != Ostrel::Op::kReply ||
        lReply[1] != Ostrel::Op::kServerKey) {
        return lServer + " did not answer the key as an ostrel server does";
    }
    return lReply[2] == 0 ? "" : lServer + " refused the key";
}

} // namespace

LinkOpening openTcpLink(const TcpTarget& vTarget) {
    TcpConnection lConnection = connectTcp(vTarget, kConnectTimeout);
    if (!lConnection.stream) {
        return LinkOpening::failed(lConnection.code, std::move(lConnection.message));
    }
    // Without word that the brick's own link is Bluetooth, only what USB carries is sure to
    // get through a relay.
    auto lLink = std::make_unique<TcpLink>(std::move(lConnection.stream),
                                           "tcp://" + tcpAddressText(vTarget), kTcpReplyTimeout,
                                           vTarget.bluetooth ? kMaxTelegramSize : kUsbTelegramSize);
    if (!vTarget.key.empty()) {
        std::string lWhy = presentKey(*lLink, vTarget);
        if (!lWhy.empty()) {
            return LinkOpening::failed(OutcomeCode::PermissionDenied, std::move(lWhy));
        }
    }
    return LinkOpening::opened(std::move(lLink));
}

} // namespace Comm
