/*
 * Carries telegrams to a simulated brick by plain function calls instead of a cable or radio. A
 * send runs the brick's handler at once, queues the answer if there is one and then moves the
 * brick's clock on by the exchange time. A receive only takes the oldest queued answer, so it
 * neither waits nor lets time pass. Links made for the same brick share its state and clock, while
 * each has its own receive buffer and queue.
 */
#include <ostrel/sim/in_process_link.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace Sim {
namespace {

constexpr auto kReplyTimeout = std::chrono::milliseconds(500);

class InProcessLink : public Comm::Link {
public:
    InProcessLink(std::shared_ptr<VirtualBrick> vBrick, std::chrono::microseconds vExchangeTime,
                  Channel vChannel)
        : lBrick(std::move(vBrick)), lExchangeTime(vExchangeTime) {
        lReceiveBuffer.channel = vChannel;
    }

    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        std::uint8_t lReply[Comm::kMaxTelegramSize];
        const std::size_t lSize =
            lBrick->handleTelegram(lReceiveBuffer, vTelegram, vLength, lReply);
        // Size 0 means the brick gave no answer. Nothing is queued then, and the next receive
        // reports a timeout unless an older reply still waits.
        if (lSize > 0) {
            lPending.emplace_back(lReply, lReply + lSize);
        }
        // The brick takes one telegram per cycle whether it answers or not.
        lBrick->clock()->pass(lExchangeTime);
        return Comm::IoStatus::Ok;
    }

    Comm::IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                           std::chrono::milliseconds) override {
        // The brick answers inside send(): nothing queued now means nothing will come.
        if (lPending.empty()) {
            lError = "no reply";
            return Comm::IoStatus::Timeout;
        }
        std::vector<std::uint8_t> lReply = std::move(lPending.front());
        lPending.pop_front();
        // The reply has already left the queue here, so one that is too long is lost and a retry
        // with a larger buffer gets the next reply or a timeout. The caller's buffer and length
        // stay untouched.
        if (lReply.size() > vCapacity) {
            lError = "reply longer than the buffer";
            return Comm::IoStatus::Malformed;
        }
        std::memcpy(vBuffer, lReply.data(), lReply.size());
        vLength = lReply.size();
        return Comm::IoStatus::Ok;
    }

    void discardPending() override { lPending.clear(); }
    std::size_t maxTelegramSize() const override { return bufferSize(lReceiveBuffer.channel); }
    std::chrono::milliseconds replyTimeout() const override { return kReplyTimeout; }
    std::string describe() const override { return "sim://"; }
    std::string errorText() const override { return lError; }
    std::chrono::microseconds brickTime() const override { return lBrick->clock()->now(); }
    void letTimePass(std::chrono::microseconds vDuration) override {
        lBrick->clock()->pass(vDuration);
    }

private:
    std::shared_ptr<VirtualBrick> lBrick;
    std::chrono::microseconds lExchangeTime;
    // Lives as long as the link and is handed to the brick with every telegram; its channel also
    // sets the largest telegram size reported.
    ReceiveBuffer lReceiveBuffer{};
    std::deque<std::vector<std::uint8_t>> lPending;
    std::string lError;
};

} // namespace

std::unique_ptr<Comm::Link> makeLink(std::shared_ptr<VirtualBrick> vBrick,
                                     std::chrono::microseconds vExchangeTime, Channel vChannel) {
    if (!vBrick) {
        return nullptr;
    }
    return std::make_unique<InProcessLink>(std::move(vBrick), vExchangeTime, vChannel);
}

} // namespace Sim
