#pragma once

#include "brick_state_source.h"

#include <ostrel/sim/virtual_brick.h>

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
    std::string onBrick(const std::function<std::string(Ostrel::Block&)>& vAction) override;

private:
    Sim::VirtualBrick& lBrick;
};

} // namespace Web
