#pragma once

#include <ostrel/input_values.h>
#include <ostrel/output_state.h>

#include <array>

namespace Ostrel {

/// Every input port's values and every output port's state, as Block::snapshot() reads them.
/// The fields are those GETINPUTVALUES and GETOUTPUTSTATE report, port by port: inputs[0] is
/// port 1, outputs[0] is motor A.
struct BrickSnapshot {
    static constexpr int kInputs = 4;
    static constexpr int kOutputs = 3;

    std::array<InputValues, kInputs> inputs{};
    std::array<OutputState, kOutputs> outputs{};
};

} // namespace Ostrel
