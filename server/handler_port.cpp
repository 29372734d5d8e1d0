/*
 * Answers each telegram in begin() through the borrowed handler, keeps the result with a due time,
 * and lets take() hand it over once that time has come. The due time adds up what the request and
 * the reply would cost on the paced link.
 */
#include "handler_port.h"

#include <algorithm>

namespace Serve {

HandlerPort::HandlerPort(Sim::TelegramHandler& vHandler, Pace vPace)
    : lHandler(vHandler), lPace(vPace) {}

void HandlerPort::begin(const std::uint8_t* vTelegram, std::size_t vLength,
                        Sim::ReceiveBuffer& vBuffer, Clock::time_point vNow) {
    if (refuseOversized(vTelegram, vLength, maxTelegramSize(), lResult)) {
        lDue = vNow;
        return;
    }
    // Every client reaches the brick over the link the pace models.
    vBuffer.channel = lPace.channel;
    lResult.replyLength =
        std::min(lHandler.handleTelegram(vBuffer, vTelegram, vLength, lResult.reply.data()),
                 lResult.reply.size());
    // Both frames carry their 2-byte length on the wire.
    const auto lWire = [this](std::size_t vBytes) {
        return std::chrono::duration_cast<Clock::duration>(lPace.perByte *
                                                           static_cast<long>(2 + vBytes));
    };
    // A 5-byte telegram with a 3-byte reply costs 7 + 5 byte times besides the two fixed delays;
    // without a reply only the request's share counts.
    lDue =
        vNow + lPace.telegram + lWire(vLength) +
        (lResult.replyLength > 0 ? lPace.reply + lWire(lResult.replyLength) : Clock::duration(0));
}

bool HandlerPort::take(Clock::time_point vNow, ExchangeResult& vResult) {
    if (!lDue || vNow < *lDue) {
        return false;
    }
    lDue.reset();
    vResult = lResult;
    return true;
}

std::optional<Clock::time_point> HandlerPort::dueAt() const { return lDue; }

} // namespace Serve
