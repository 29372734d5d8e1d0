#include "links/tcp/tcp_link.h"

#include "links/stream/stream_link.h"
#include "links/tcp/tcp_connect.h"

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
                   ? "the server closed the connection (it may be full): " + lText
                   : lText;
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
    TcpConnection lConnection = connectTcp(vTarget, kConnectTimeout);
    if (!lConnection.stream) {
        return LinkOpening::failed(lConnection.code, std::move(lConnection.message));
    }
    // Without word that the brick's own link is Bluetooth, only what USB carries is sure to
    // get through a relay.
    return LinkOpening::opened(std::make_unique<TcpLink>(
        std::move(lConnection.stream), "tcp://" + tcpAddressText(vTarget), kTcpReplyTimeout,
        vTarget.bluetooth ? kMaxTelegramSize : kUsbTelegramSize));
}

} // namespace Comm
