// What a program's port instructions do to the brick around it, through the same models the
// direct commands use.
#include "vm/port_fields.h"

#include "firmware/brick_state.h"

namespace Sim {
namespace Vm {
namespace {

// The output module's fields, in the order the instructions number them.
enum OutputField : std::uint16_t {
    // The numbers leave gaps. Those not listed, such as 9 to 12, fall through to the defaults
    // below: a write is dropped and a read gives 0.
    kOutFlags = 0,
    kOutMode = 1,
    kOutSpeed = 2,
    kOutActualSpeed = 3,
    kOutTachoCount = 4,
    kOutTachoLimit = 5,
    kOutRunState = 6,
    kOutTurnRatio = 7,
    kOutRegMode = 8,
    kOutBlockTachoCount = 13,
    kOutRotationCount = 14,
};
enum InputField : std::uint16_t {
    kInType = 0,
    kInMode = 1,
    kInRaw = 2,
    kInNormalized = 3,
    kInScaled = 4,
    kInInvalid = 5,
};
// What a program's update flags ask the output module to take.
constexpr std::uint8_t kUpdateMode = 0x01;
constexpr std::uint8_t kUpdateSpeed = 0x02;
constexpr std::uint8_t kUpdateTachoLimit = 0x04;
constexpr std::uint8_t kResetBlockCount = 0x20;
constexpr std::uint8_t kResetRotationCount = 0x40;

// A field the output module keeps as a signed byte.
int signedByte(std::uint32_t vValue) {
    // 0x9C is 156 and has its top bit set, so it becomes 156 - 256 = -100; 0x64 stays 100.
    return static_cast<int>(vValue & 0xFF) - ((vValue & 0x80) != 0 ? 0x100 : 0);
}

} // namespace

// Nothing reaches the motor here. The values stay held after applyOutput too, so a program can
// later change one field and have it sent along with the earlier ones.
void PortFields::setOutput(std::uint32_t vPort, std::uint16_t vField, std::uint32_t vValue) {
    Output& lOutput = lOutputs[vPort];
    switch (vField) {
    case kOutFlags: lOutput.flags = static_cast<std::uint8_t>(vValue); break;
    case kOutMode: lOutput.mode = static_cast<std::uint8_t>(vValue); break;
    case kOutSpeed: lOutput.power = signedByte(vValue); break;
    case kOutTachoLimit: lOutput.tachoLimit = vValue; break;
    case kOutRunState: lOutput.runState = static_cast<std::uint8_t>(vValue); break;
    case kOutTurnRatio: lOutput.turnRatio = signedByte(vValue); break;
    case kOutRegMode: lOutput.regulation = static_cast<std::uint8_t>(vValue); break;
    default: break; // read-only or not modelled: the write is taken and has no effect
    }
}

void PortFields::applyOutput(BrickState& vState, std::uint32_t vPort, std::uint32_t vTick) {
    Output& lOutput = lOutputs[vPort];
    const auto lNow = std::chrono::milliseconds(vTick);
    MotorModel& lMotor = vState.motors[vPort];
    // Resets come ahead of the command, so one update can clear a count and then start a move. The
    // two bits pick which of the motor's positions is cleared.
    if (lOutput.flags & kResetBlockCount) {
        lMotor.resetPosition(true);
    }
    if (lOutput.flags & kResetRotationCount) {
        lMotor.resetPosition(false);
    }
    // Any one of the three bits sends the whole held set in a single command. Flags of 0x20 alone
    // reset a count and send nothing; 0x22 does both.
    if (lOutput.flags & (kUpdateMode | kUpdateSpeed | kUpdateTachoLimit)) {
        OutputCommand lCommand;
        lCommand.power = lOutput.power;
        lCommand.mode = lOutput.mode;
        lCommand.regulation = lOutput.regulation;
        lCommand.turnRatio = lOutput.turnRatio;
        lCommand.runState = lOutput.runState;
        lCommand.tachoLimit = lOutput.tachoLimit;
        vState.sync.command(vState.motors, static_cast<std::uint8_t>(vPort), lCommand, lNow);
    }
    // The output module takes the update and clears the flags.
    lOutput.flags = 0;
}

// Apart from the flags, what comes back is the motor's last command or its present state, not the
// held fields. A value set without an update flag is therefore not seen here.
std::uint32_t PortFields::getOutput(const BrickState& vState, std::uint32_t vPort,
                                    std::uint16_t vField) const {
    if (vPort >= lOutputs.size()) {
        return 0;
    }
    const MotorModel& lMotor = vState.motors[vPort];
    const OutputCommand& lCommand = lMotor.lastCommand();
    switch (vField) {
    case kOutFlags: return lOutputs[vPort].flags;
    case kOutMode: return lCommand.mode;
    // A negative power is sign-extended: -100 returns as 0xFFFFFF9C, and its low byte is again the
    // signed byte that was set.
    case kOutSpeed: return static_cast<std::uint32_t>(lCommand.power);
    case kOutActualSpeed:
        return static_cast<std::uint32_t>(lMotor.actualRunState() ? lCommand.power : 0);
    case kOutTachoCount: return static_cast<std::uint32_t>(lMotor.tachoCount());
    case kOutTachoLimit: return lCommand.tachoLimit;
    case kOutRunState: return lMotor.actualRunState();
    case kOutTurnRatio: return static_cast<std::uint32_t>(lCommand.turnRatio);
    case kOutRegMode: return lCommand.regulation;
    case kOutBlockTachoCount: return static_cast<std::uint32_t>(lMotor.blockTachoCount());
    case kOutRotationCount: return static_cast<std::uint32_t>(lMotor.rotationCount());
    default: return 0;
    }
}

std::uint32_t PortFields::getInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField,
                                   std::uint32_t vTick) const {
    if (vPort >= vState.inputs.size()) {
        return 0;
    }
    InputPort& lPort = vState.inputs[vPort];
    const auto lNow = std::chrono::milliseconds(vTick);
    // Type and mode are answered before the sampling below, so reading them does not touch the
    // sensor's state.
    switch (vField) {
    case kInType: return lPort.type;
    case kInMode: return lPort.mode;
    default: break;
    }
    // Sampled first, so that the values belong to this tick. Sampling works on the port itself,
    // which is why the state is not const here.
    sampleInput(lPort, lNow);
    const InputValues lValues = readInput(lPort, lNow);
    switch (vField) {
    case kInRaw: return lValues.raw;
    case kInNormalized: return lValues.normalized;
    case kInScaled: return static_cast<std::uint32_t>(lValues.scaled);
    case kInInvalid: return lValues.valid ? 0 : 1;
    default: return 0;
    }
}

void PortFields::setInput(BrickState& vState, std::uint32_t vPort, std::uint16_t vField,
                          std::uint32_t vValue, std::uint32_t vTick) const {
    if (vPort >= vState.inputs.size()) {
        return;
    }
    InputPort& lPort = vState.inputs[vPort];
    const auto lNow = std::chrono::milliseconds(vTick);
    const auto lByte = static_cast<std::uint8_t>(vValue);
    // Writing the type a port already has is skipped, so a program that repeats it does not
    // configure the input again.
    if (vField == kInType && lByte != lPort.type) {
        // Compares with the old type, so it has to be worked out before configureInput. Going from
        // one nine-volt type to another does not count as new, and the sonar is then not powered
        // up a second time.
        const bool lNewNineVolt = isNineVoltType(lByte) && !isNineVoltType(lPort.type);
        configureInput(lPort, lByte, lPort.mode, lNow);
        if (lNewNineVolt && lPort.device == Device::Ultrasonic) {
            lPort.sonar.powerUp(obstacleDistance(vState, static_cast<int>(vPort)), lNow);
        }
    } else if (vField == kInMode) {
        lPort.mode = lByte;
    } else if (vField == kInScaled) {
        // Keeps the low 16 bits as a signed number, so 0xFFFF is stored as -1.
        lPort.lastScaled = static_cast<std::int16_t>(vValue);
    }
}

} // namespace Vm
} // namespace Sim
