#pragma once

#include <ostrel/block.h>
#include <ostrel/pilot.h>
#include <ostrel/sim/in_process_link.h>

#include <chrono>
#include <memory>

namespace OstrelTest {

/// The pilot's defaults, which are also the virtual brick's default robot's wheels and track.
constexpr Ostrel::PilotGeometry kPilotRobot{56, 114};

/// A pilot on B (left) and C (right) of a virtual brick on a manual clock, over the in-process
/// link at its exchange time.
struct PilotOnSim {
    explicit PilotOnSim(std::chrono::microseconds vExchangeTime = Sim::kUsbExchangeTime) {
        communication->openLink(Sim::makeLink(brick, vExchangeTime));
    }
    std::shared_ptr<Sim::ManualClock> clock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> brick = std::make_shared<Sim::VirtualBrick>(clock);
    std::shared_ptr<Comm::SerialCommunication> communication =
        std::make_shared<Comm::SerialCommunication>();
    Ostrel::Block block{communication};
    Ostrel::Pilot pilot = *Ostrel::Pilot::create(block, 1, 2, kPilotRobot);
};

} // namespace OstrelTest
