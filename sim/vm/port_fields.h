#pragma once

#include <array>
#include <cstdint>

namespace Sim {

struct BrickState;

namespace Vm {

/// The output and input modules' fields as SETOUT, GETOUT, SETIN and GETIN reach them. What a
/// program sets on an output is held until the update flags it sets make the output module
/// take it; inputs are read and set on the brick's ports at once.
class PortFields {
public:
    static constexpr std::size_t kOutputs = 3;

    /// Sets a field of output `vPort` (below kOutputs) as the program sees it.
    void setOutput(std::uint32_t vPort, std::uint16_t vField, std::uint32_t vValue);
    /// Has the output module take what the program set on `vPort`, as its flags say.
    void applyOutput(BrickState& vState, std::uint32_t vPort, std::uint32_t vTick);
    std::uint32_t getOutput(const BrickState& vState, std::uint32_t vPort,
                            std::uint16_t vField) const;
    std::uint32_t getInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField,
                           std::uint32_t vTick) const;
    void setInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField,
                  std::uint32_t vValue, std::uint32_t vTick) const;

private:
    struct Output {
        std::uint8_t flags = 0;
        std::uint8_t mode = 0;
        int power = 0; ///< The signed byte the program set.
        std::uint8_t runState = 0;
        int turnRatio = 0;
        std::uint8_t regulation = 0;
        std::uint32_t tachoLimit = 0;
    };
    std::array<Output, kOutputs> lOutputs{};
};

} // namespace Vm
} // namespace Sim
