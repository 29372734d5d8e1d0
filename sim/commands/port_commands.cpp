// Outputs, inputs and the inputs' I2C channels.
#include "commands/command_handlers.h"

#include <ostrel/outcome.h>

#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <vector>

namespace Sim::Handlers {
namespace {

namespace Layout = Ostrel::Layout;

using Comm::BrickStatus::kBusError;
using Comm::BrickStatus::kIllegalSize;
using Comm::BrickStatus::kOutOfRange;
using Comm::BrickStatus::kSuccess;
constexpr std::uint8_t kNotConfigured = Comm::BrickStatus::kChannelBusy;

constexpr std::uint8_t kAllOutputs = 0xFF;
// The LS commands answer a port that does not exist with the status alone.
constexpr std::size_t kBadPortReply = 1 + Ostrel::Op::kStatusReply;

std::uint8_t port(const Command& vCommand) {
    return Layout::PortRequest::kPort.get(vCommand.body());
}
bool isOutput(std::uint8_t vPort) { return vPort < kOutputCount; }
bool isInput(std::uint8_t vPort) { return vPort < kInputCount; }

// The port is configured for I2C once it has a low-speed type and has settled.
bool isI2cReady(const Command& vCommand, std::uint8_t vPort) {
    const InputPort& lInput = vCommand.state.inputs[vPort];
    return isLowSpeedType(lInput.type) && isInputValid(lInput, vCommand.now);
}

// The I2C channel LSGETSTATUS and LSREAD ask about, or nullptr with the refusal in the
// reply: a port that does not exist is answered with the status alone.
I2cPort* readyChannel(const Command& vCommand, Reply& vReply, std::size_t& vLength) {
    const std::uint8_t lPort = port(vCommand);
    if (!isInput(lPort)) {
        vReply.resize(kBadPortReply);
        vLength = vReply.status(kOutOfRange);
        return nullptr;
    }
    if (!isI2cReady(vCommand, lPort)) {
        vLength = vReply.status(kNotConfigured);
        return nullptr;
    }
    return &vCommand.state.inputs[lPort].i2c;
}

} // namespace

std::size_t setOutputState(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = port(vCommand);
    if (!isOutput(lPort) && lPort != kAllOutputs) {
        return vReply.status(kOutOfRange);
    }
    namespace Request = Layout::SetOutputState;
    const std::uint8_t* lBody = vCommand.body();
    OutputCommand lCommand;
    lCommand.power = Request::kPower.get(lBody);
    lCommand.mode = Request::kMode.get(lBody);
    lCommand.regulation = Request::kRegulation.get(lBody);
    lCommand.turnRatio = Request::kTurnRatio.get(lBody);
    lCommand.runState = Request::kRunState.get(lBody);
    lCommand.tachoLimit = Request::kTachoLimit.get(lBody);
    BrickState& lState = vCommand.state;
    for (std::uint8_t lEach = 0; lEach < kOutputCount; ++lEach) {
        if (lPort == kAllOutputs || lPort == lEach) {
            lState.sync.command(lState.motors, lEach, lCommand, vCommand.now);
        }
    }
    return vReply.status(kSuccess);
}

std::size_t setInputMode(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = port(vCommand);
    if (!isInput(lPort)) {
        return vReply.status(kOutOfRange);
    }
    namespace Request = Layout::SetInputMode;
    Sim::setInputMode(vCommand.state, lPort, Request::kType.get(vCommand.body()),
                      Request::kMode.get(vCommand.body()), vCommand.now);
    return vReply.status(kSuccess);
}

std::size_t getOutputState(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = port(vCommand);
    if (!isOutput(lPort)) {
        return vReply.status(kOutOfRange);
    }
    const MotorModel& lMotor = vCommand.state.motors[lPort];
    const OutputCommand& lCommand = lMotor.lastCommand();
    namespace Fields = Layout::GetOutputState;
    std::uint8_t* lBody = vReply.body();
    Fields::kReplyPort.put(lBody, lPort);
    Fields::kPower.put(lBody, lCommand.power);
    Fields::kMode.put(lBody, lCommand.mode);
    Fields::kRegulation.put(lBody, lCommand.regulation);
    Fields::kTurnRatio.put(lBody, lCommand.turnRatio);
    Fields::kRunState.put(lBody, lMotor.actualRunState());
    Fields::kTachoLimit.put(lBody, lCommand.tachoLimit);
    Fields::kTachoCount.put(lBody, lMotor.tachoCount());
    Fields::kBlockTachoCount.put(lBody, lMotor.blockTachoCount());
    Fields::kRotationCount.put(lBody, lMotor.rotationCount());
    return vReply.status(kSuccess);
}

std::size_t getInputValues(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = port(vCommand);
    if (!isInput(lPort)) {
        return vReply.status(kOutOfRange);
    }
    InputPort& lInput = vCommand.state.inputs[lPort];
    const InputValues lValues = readInput(lInput, vCommand.now);
    namespace Fields = Layout::GetInputValues;
    std::uint8_t* lBody = vReply.body();
    Fields::kReplyPort.put(lBody, lPort);
    Fields::kValid.put(lBody, lValues.valid ? 1 : 0);
    Fields::kCalibrated.put(lBody, 0); // the firmware has no calibration
    Fields::kType.put(lBody, lInput.type);
    Fields::kMode.put(lBody, lInput.mode);
    Fields::kRaw.put(lBody, lValues.raw);
    Fields::kNormalized.put(lBody, lValues.normalized);
    Fields::kScaled.put(lBody, lValues.scaled);
    Fields::kCalibratedValue.put(lBody, lValues.normalized);
    return vReply.status(kSuccess);
}

// Only the scaled value is cleared: what the counting modes count starts again at 0.
std::size_t resetInputScaledValue(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = port(vCommand);
    if (!isInput(lPort)) {
        return vReply.status(kOutOfRange);
    }
    vCommand.state.inputs[lPort].lastScaled = 0;
    return vReply.status(kSuccess);
}

std::size_t resetMotorPosition(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = port(vCommand);
    if (!isOutput(lPort)) {
        return vReply.status(kOutOfRange);
    }
    vCommand.state.motors[lPort].resetPosition(
        Layout::ResetMotorPosition::kRelative.get(vCommand.body()) != 0);
    return vReply.status(kSuccess);
}

std::size_t lsGetStatus(const Command& vCommand, Reply& vReply) {
    std::size_t lRefused = 0;
    const I2cPort* lI2c = readyChannel(vCommand, vReply, lRefused);
    if (lI2c == nullptr) {
        return lRefused;
    }
    Layout::LsGetStatus::kBytesReady.put(vReply.body(), lI2c->bytesReady());
    return vReply.status(lI2c->status());
}

std::size_t lsWrite(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = port(vCommand);
    if (!isInput(lPort)) {
        return vReply.status(kOutOfRange);
    }
    namespace Request = Layout::LsWrite;
    const std::size_t lWriteLength = Request::kWriteLength.get(vCommand.body());
    const std::size_t lReadLength = Request::kReadLength.get(vCommand.body());
    if (lWriteLength > Request::kMaxTransfer || lReadLength > Request::kMaxTransfer) {
        return vReply.status(kIllegalSize);
    }
    I2cPort& lI2c = vCommand.state.inputs[lPort].i2c;
    // The firmware's test binds its "or" loosely: after a bus error the channel takes a
    // new transfer whatever the port is set to.
    if (!isI2cReady(vCommand, lPort) && lI2c.status() != kBusError) {
        return vReply.status(kNotConfigured);
    }
    const std::uint8_t* lData = vCommand.body() + Request::kData;
    std::vector<std::uint8_t> lWrite(lData, lData + lWriteLength);
    return vReply.status(lI2c.start(std::move(lWrite), lReadLength, vCommand.now));
}

std::size_t lsRead(const Command& vCommand, Reply& vReply) {
    std::size_t lRefused = 0;
    I2cPort* lChannel = readyChannel(vCommand, vReply, lRefused);
    if (lChannel == nullptr) {
        return lRefused;
    }
    namespace Fields = Layout::LsRead;
    I2cPort& lI2c = *lChannel;
    const std::uint8_t lStatus = lI2c.status();
    if (lStatus == kBusError) {
        // The bytes waiting are counted and left where they are.
        Fields::kCount.put(vReply.body(), lI2c.bytesReady());
        return vReply.status(kBusError);
    }
    // A transfer still on the bus is no error: the bytes earlier ones left are read, and
    // the read answers for itself (0x00); the running transfer's bytes wait for the next
    // read. With nothing to read the port's own status stands.
    const std::vector<std::uint8_t> lData = lI2c.takeReceived();
    Fields::kCount.put(vReply.body(), lData.size());
    std::copy(lData.begin(), lData.end(), vReply.body() + Fields::kData);
    return vReply.status(lData.empty() ? lStatus : kSuccess);
}

} // namespace Sim::Handlers
