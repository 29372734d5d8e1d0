#pragma once

#include <ostrel/sim/virtual_brick.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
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
    /// Free flash as GET DEVICE INFO reports it.
    std::uint32_t freeFlash() {
        const std::vector<std::uint8_t> lInfo = ask({0x01, 0x9B});
        return static_cast<std::uint32_t>(lInfo.at(29) | lInfo.at(30) << 8 | lInfo.at(31) << 16 |
                                          lInfo.at(32) << 24);
    }
};

using Bytes = std::vector<std::uint8_t>;

/// Bytes one after the other: `join({{0x01, 0x80}, nameField("a.txt")})`.
inline Bytes join(std::initializer_list<Bytes> vParts) {
    Bytes lAll;
    for (const Bytes& lPart : vParts) {
        lAll.insert(lAll.end(), lPart.begin(), lPart.end());
    }
    return lAll;
}

/// A 20-byte file name field, NUL padded (a longer name fills it without a NUL).
inline Bytes nameField(const std::string& vName) {
    Bytes lField(vName.begin(), vName.end());
    lField.resize(20, 0);
    return lField;
}

inline Bytes u16le(unsigned int vValue) {
    return {static_cast<std::uint8_t>(vValue), static_cast<std::uint8_t>(vValue >> 8)};
}

inline Bytes u32le(std::uint32_t vValue) {
    return {static_cast<std::uint8_t>(vValue), static_cast<std::uint8_t>(vValue >> 8),
            static_cast<std::uint8_t>(vValue >> 16), static_cast<std::uint8_t>(vValue >> 24)};
}

inline Bytes zeros(std::size_t vCount) { return Bytes(vCount, 0); }

/// One request and the reply a brick gives to it (empty: none).
struct Exchange {
    Bytes request;
    Bytes reply;
};

/// A behaviour of the firmware as a run of exchanges from a new brick.
struct BrickCase {
    const char* behaviour;
    std::vector<Exchange> exchanges;
};

/// Plays every case against a new virtual brick, exchange by exchange.
inline void expectBrickAnswers(const std::vector<BrickCase>& vCases) {
    for (const BrickCase& lCase : vCases) {
        SimBrick lSim;
        for (std::size_t lIndex = 0; lIndex < lCase.exchanges.size(); ++lIndex) {
            const Exchange& lExchange = lCase.exchanges[lIndex];
            EXPECT_EQ(lSim.ask(lExchange.request), lExchange.reply)
                << lCase.behaviour << ", exchange " << lIndex + 1;
        }
    }
}

} // namespace OstrelTest
