#pragma once

#include <ostrel/link.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace OstrelBench {

/// An in-memory link whose brick answers at once and costs next to nothing: every request that
/// wants a reply gets one of the firmware's length, status 0x00, zeros for values, except that
/// an I2C port always has one byte ready. It never allocates, so what a benchmark counts is the
/// library's. Its brick keeps a clock of its own that moves only when a poll lets time pass,
/// so a poll that waits for the brick costs the benchmark no sleep.
class InstantLink : public Comm::Link {
public:
    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override;
    Comm::IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                           std::chrono::milliseconds vTimeout) override;
    void discardPending() override;
    std::chrono::milliseconds replyTimeout() const override;
    std::string describe() const override;
    std::string errorText() const override;
    std::chrono::microseconds brickTime() const override;
    void letTimePass(std::chrono::microseconds vDuration) override;

private:
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lReply{};
    std::size_t lReplyLength = 0;
    std::chrono::microseconds lBrickTime{0};
};

} // namespace OstrelBench
