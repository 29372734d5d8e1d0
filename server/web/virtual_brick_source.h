#pragma once

#include "brick_state_source.h"

#include "pilot_runner.h"

#include <ostrel/sim/virtual_brick.h>

#include <memory>
#include <mutex>

namespace Web {

/// A virtual brick, read directly (no telegrams, so programs driving it see no difference)
/// and with a world the page may change.
class VirtualBrickSource : public BrickStateSource {
public:
    /// The brick is borrowed and must outlive the source.
    explicit VirtualBrickSource(Sim::VirtualBrick& vBrick);

    BrickView read() override;
    std::chrono::milliseconds readInterval() const override;
    bool hasWorld() const override { return true; }
    std::string changeWorld(const std::string& vLine) override;
    std::string pressButton(const std::string& vButton) override;
    std::vector<std::uint8_t> matPicture() override;
    bool hasPilot() const override { return true; }
    std::string movePilot(const std::string& vLine) override;
    std::string pilotStatus() const override;
    std::string onBrick(const std::function<std::string(Ostrel::Block&)>& vAction) override;

private:
    Sim::VirtualBrick& lBrick;
    // The pilot talks to the brick over a link of its own, made when first asked for.
    mutable std::mutex lPilotMutex;
    std::unique_ptr<PilotRunner> lPilot;
};

} // namespace Web
