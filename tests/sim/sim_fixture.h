#pragma once

#include <ostrel/sim/virtual_brick.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace OstrelTest {

/// A virtual brick on a manual clock, and a way to talk to it telegram by telegram.
struct SimBrick {
    std::shared_ptr<Sim::ManualClock> clock = std::make_shared<Sim::ManualClock>();
    Sim::VirtualBrick brick{clock};

    /// The reply to one telegram (empty when the brick stays silent).
    std::vector<std::uint8_t> ask(const std::vector<std::uint8_t>& vTelegram) {
        std::uint8_t lReply[64];
        const std::size_t lSize = brick.handleTelegram(vTelegram.data(), vTelegram.size(), lReply);
        return std::vector<std::uint8_t>(lReply, lReply + lSize);
    }
    void wait(int vMilliseconds) { clock->pass(std::chrono::milliseconds(vMilliseconds)); }
};

} // namespace OstrelTest
