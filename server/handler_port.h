#pragma once

#include "brick_port.h"
#include "pace.h"

namespace Serve {

/// A brick answered in place (the virtual brick), at the pace a real link would set: the
/// reply is worked out when the exchange begins and handed over when the pace says, so a
/// paced brick is scheduled, never slept on.
class HandlerPort : public BrickPort {
public:
    /// The handler is borrowed and must outlive the port.
    HandlerPort(Sim::TelegramHandler& vHandler, Pace vPace);

    void begin(const std::uint8_t* vTelegram, std::size_t vLength, Sim::ReceiveBuffer& vBuffer,
               Clock::time_point vNow) override;
    bool take(Clock::time_point vNow, ExchangeResult& vResult) override;
    std::optional<Clock::time_point> dueAt() const override;
    int readyFd() const override { return -1; }
    std::string lost() const override { return ""; }
    /// Its clients are served as over the pace's link.
    std::size_t maxTelegramSize() const override { return Sim::bufferSize(lPace.channel); }

private:
    Sim::TelegramHandler& lHandler;
    Pace lPace;
    ExchangeResult lResult;
    std::optional<Clock::time_point> lDue;
};

} // namespace Serve
