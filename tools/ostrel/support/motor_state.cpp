/*
 * Turns one reading of a motor port's output state into the tool's answer, as JSON and as text.
 * runMotorState reads the state, builds both forms and hands them to writeResult together. The two
 * forms take their names for codes from the same helpers, so they cannot drift apart. A code that
 * has no name is shown in hex instead of being refused.
 */
#include "support/motor_state.h"

#include "support/command_output.h"
#include "support/device_names.h"

namespace Cli {
namespace {

std::string regulationName(std::uint8_t vRegulation) {
    switch (vRegulation) {
    case Ostrel::Regulation::kIdle: return "none";
    case Ostrel::Regulation::kMotorSpeed: return "speed";
    case Ostrel::Regulation::kMotorSync: return "sync";
    default: return hexByte(vRegulation);
    }
}

// "on, brake, regulated", or "off" for a coasting motor.
std::string modeWords(const Ostrel::OutputState& vState) {
    // The words come from separate tests and are joined in a fixed order: a motor that is on and
    // regulated but not braking gives "on, regulated".
    std::string lWords = vState.isMotorOn() ? "on" : "off";
    if (vState.isBraking()) {
        lWords += ", brake";
    }
    if (vState.isRegulated()) {
        lWords += ", regulated";
    }
    return lWords;
}

} // namespace

std::string runStateName(std::uint8_t vRunState) {
    switch (vRunState) {
    case Ostrel::RunState::kIdle: return "idle";
    case Ostrel::RunState::kRampUp: return "ramp-up";
    case Ostrel::RunState::kRunning: return "running";
    case Ostrel::RunState::kRampDown: return "ramp-down";
    default: return hexByte(vRunState);
    }
}

// Works on its own copy of `vJson` and returns it, so the fields the caller put in stay in front.
// The raw codes go out beside the words because a code without a name has only hex text there.
JsonObject outputStateJson(const Ostrel::OutputState& vState, JsonObject vJson) {
    // A tacho limit of 0 is the firmware's "no limit", which is no number of degrees.
    return vJson.addFlag("moving", vState.isPowered())
        .addNumber("power", vState.power)
        .addNumber("mode", vState.mode)
        .addFlag("motor_on", vState.isMotorOn())
        .addFlag("brake", vState.isBraking())
        .addFlag("regulated", vState.isRegulated())
        .addText("regulation", regulationName(vState.regulation))
        .addNumber("regulation_code", vState.regulation)
        .addNumber("turn_ratio", vState.turnRatio)
        .addText("run_state", runStateName(vState.runState))
        .addNumber("run_state_code", vState.runState)
        .addNumberOrNull("tacho_limit", vState.tachoLimit == 0
                                            ? std::nullopt
                                            : std::optional<long long>(vState.tachoLimit))
        .addNumber("tacho_count", vState.tachoCount)
        .addNumber("block_tacho_count", vState.blockTachoCount)
        .addNumber("rotation_count", vState.rotationCount);
}

int runMotorState(Ostrel::Motor& vMotor, const Ostrel::Block& vBlock, int vPort,
                  const CommandContext& vContext) {
    // An empty state means the read failed. The reason is then taken from the block's last
    // exchange, so no other request may come between this read and the check.
    const auto lState = vMotor.getOutputState();
    if (!lState) {
        return checkLastExchange(vBlock, vContext);
    }
    const std::string lLetter = motorPortLetter(vPort);
    // The port goes in first, so that it leads the object.
    const JsonObject lJson = outputStateJson(*lState, JsonObject().addText("port", lLetter));
    // The text follows the JSON's rule for the tacho limit: 0 reads "none" here where the JSON has
    // null.
    const std::string lText =
        "motor " + lLetter + ": " + runStateName(lState->runState) +
        (lState->isPowered() ? ", moving" : ", not driven") + "\n  power " +
        std::to_string(lState->power) + ", mode " + modeWords(*lState) + ", regulation " +
        regulationName(lState->regulation) + ", turn ratio " + std::to_string(lState->turnRatio) +
        ", tacho limit " +
        (lState->tachoLimit == 0 ? std::string("none") : std::to_string(lState->tachoLimit)) +
        "\n  counts: tacho " + std::to_string(lState->tachoCount) + ", block " +
        std::to_string(lState->blockTachoCount) + ", rotation " +
        std::to_string(lState->rotationCount);
    writeResult(vContext, lJson, lText);
    return kExitOk;
}

} // namespace Cli
