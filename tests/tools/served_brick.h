#pragma once

#include "loopback_peer.h"

#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <memory>
#include <string>

namespace OstrelTest {

/// A virtual brick served on loopback TCP: unlike sim://, which gives every run of the tool a
/// fresh brick, it keeps its state from one run to the next and lets a test set its world.
/// Like sim://, it answers at the pace of a USB brick, so that polls sized for real bricks
/// see the brick's time pass.
struct ServedBrick {
    explicit ServedBrick(
        std::shared_ptr<Sim::Clock> vClock = std::make_shared<Sim::RealTimeClock>())
        : brick(std::make_shared<Sim::VirtualBrick>(std::move(vClock))) {}

    std::shared_ptr<Sim::VirtualBrick> brick;
    LoopbackPeer peer{[brick = brick](LoopbackPeer& vPeer, const LoopbackPeer::Bytes& vTelegram) {
        std::uint8_t lReply[64];
        const std::size_t lSize = brick->handleTelegram(vTelegram.data(), vTelegram.size(), lReply);
        if (lSize > 0) {
            brick->clock()->pass(Sim::kUsbExchangeTime);
            vPeer.sendFrame(LoopbackPeer::Bytes(lReply, lReply + lSize));
        }
    }};

    std::string uri() const { return peer.uri(); }
};

} // namespace OstrelTest
