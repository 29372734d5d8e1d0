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

int runMotorState(Ostrel::Motor& vMotor, const Ostrel::Block& vBlock, int vPort,
                  const CommandContext& vContext) {
    const auto lState = vMotor.getOutputState();
    if (!lState) {
        return checkLastExchange(vBlock, vContext);
    }
    const std::string lLetter = motorPortLetter(vPort);
    JsonObject lJson;
    lJson.addText("port", lLetter)
        .addFlag("moving", lState->isPowered())
        .addNumber("power", lState->power)
        .addNumber("mode", lState->mode)
        .addFlag("motorOn", lState->isMotorOn())
        .addFlag("brake", lState->isBraking())
        .addFlag("regulated", lState->isRegulated())
        .addText("regulation", regulationName(lState->regulation))
        .addNumber("turnRatio", lState->turnRatio)
        .addText("runState", runStateName(lState->runState))
        .addNumber("tachoLimit", lState->tachoLimit)
        .addNumber("tachoCount", lState->tachoCount)
        .addNumber("blockTachoCount", lState->blockTachoCount)
        .addNumber("rotationCount", lState->rotationCount);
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
