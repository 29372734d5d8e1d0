#include "commands/telegram_answer.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "commands/brick_settings_commands.h"
#include "commands/program_commands.h"
#include "commands/system_commands.h"

#include "protocol/bytes.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;
using Ostrel::Bytes::u16;

using Comm::BrickStatus::kBusError;
using Comm::BrickStatus::kOutOfRange;
using Comm::BrickStatus::kSuccess;
using Comm::BrickStatus::kUnknownCommand;
constexpr std::uint8_t kNotConfigured = Comm::BrickStatus::kChannelBusy;
using Comm::BrickStatus::kIllegalSize;

constexpr std::uint8_t kAllOutputs = 0xFF;
constexpr std::size_t kNameLength = 15;
constexpr std::size_t kMaxTransfer = 16;

// A reply under construction: 0x02, the echoed opcode, the status, then the payload. Bytes
// not written stay 0, which is what the firmware sends in unused fields.
class Reply {
public:
    Reply(std::uint8_t* vBytes, std::uint8_t vOpcode, std::size_t vLength) : lBytes(vBytes) {
        std::memset(lBytes, 0, vLength);
        lBytes[0] = Op::kReply;
        lBytes[1] = vOpcode;
        lLength = vLength;
    }
    std::size_t status(std::uint8_t vStatus) {
        lBytes[2] = vStatus;
        return lLength;
    }
    /// Answers with a shorter reply than planned (the LS commands' bad-port answer).
    std::size_t shortStatus(std::uint8_t vStatus, std::size_t vLength) {
        lLength = vLength;
        return status(vStatus);
    }
    std::uint8_t* at(std::size_t vIndex) { return lBytes + vIndex; }
    /// From the echoed opcode on, where the telegram layouts count.
    std::uint8_t* body() { return lBytes + 1; }

private:
    std::uint8_t* lBytes;
    std::size_t lLength = 0;
};

class Answerer {
public:
    Answerer(BrickState& vState, std::chrono::microseconds vNow, const std::uint8_t* vIn)
        : lState(vState), lNow(vNow), lIn(vIn) {}

    std::size_t direct(std::uint8_t vOpcode, std::uint8_t* vReply) {
        switch (vOpcode) {
        case Op::kPlayTone: return playTone(Reply(vReply, vOpcode, 3));
        case Op::kSetOutputState: return setOutputState(Reply(vReply, vOpcode, 3));
        case Op::kSetInputMode: return setInputMode(Reply(vReply, vOpcode, 3));
        case Op::kGetOutputState:
            return getOutputState(Reply(vReply, vOpcode, 1 + Op::kGetOutputStateReply));
        case Op::kGetInputValues:
            return getInputValues(Reply(vReply, vOpcode, 1 + Op::kGetInputValuesReply));
        case Op::kResetInputScaledValue: return resetInputScaledValue(Reply(vReply, vOpcode, 3));
        case Op::kResetMotorPosition: return resetMotorPosition(Reply(vReply, vOpcode, 3));
        case Op::kGetBatteryLevel:
            return getBatteryLevel(Reply(vReply, vOpcode, 1 + Op::kGetBatteryLevelReply));
        case Op::kStopSoundPlayback: return stopSound(Reply(vReply, vOpcode, 3));
        case Op::kKeepAlive: return keepAlive(Reply(vReply, vOpcode, 1 + Op::kKeepAliveReply));
        case Op::kLsGetStatus: return lsGetStatus(Reply(vReply, vOpcode, 4));
        case Op::kLsWrite: return lsWrite(Reply(vReply, vOpcode, 3));
        case Op::kLsRead: return lsRead(Reply(vReply, vOpcode, 20));
        default:
            if (const std::size_t lLength = answerProgramCommand(lState, lNow, lIn, vReply)) {
                return lLength;
            }
            if (const std::size_t lLength = answerSettingsCommand(lState, lNow, lIn, vReply)) {
                return lLength;
            }
            return Reply(vReply, vOpcode, 3).status(kUnknownCommand);
        }
    }

    std::size_t system(std::uint8_t vOpcode, std::uint8_t* vReply) {
        switch (vOpcode) {
        case Op::kVersions: return versions(Reply(vReply, vOpcode, 1 + Op::kVersionsReply));
        case Op::kSetBrickName: return setBrickName(Reply(vReply, vOpcode, 3));
        case Op::kGetDeviceInfo:
            return getDeviceInfo(Reply(vReply, vOpcode, 1 + Op::kGetDeviceInfoReply));
        default: return answerSystemCommand(lState, lNow, lIn, vReply);
        }
    }

private:
    // The request from its opcode on, where the telegram layouts count.
    const std::uint8_t* body() const { return lIn + 1; }
    std::uint8_t port() const { return lIn[2]; }
    bool isOutput(std::uint8_t vPort) const { return vPort < kOutputCount; }
    bool isInput(std::uint8_t vPort) const { return vPort < kInputCount; }
    InputPort& input(std::uint8_t vPort) { return lState.inputs[vPort]; }
    MotorModel& motor(std::uint8_t vPort) { return lState.motors[vPort]; }

    std::size_t playTone(Reply vReply) {
        lState.lastTone =
            makeTone(static_cast<int>(u16(lIn + 2)), static_cast<int>(u16(lIn + 4)), lNow);
        return vReply.status(kSuccess);
    }

    std::size_t setOutputState(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isOutput(lPort) && lPort != kAllOutputs) {
            return vReply.status(kOutOfRange);
        }
        namespace Request = Ostrel::Layout::SetOutputState;
        OutputCommand lCommand;
        lCommand.power = Request::kPower.get(body());
        lCommand.mode = Request::kMode.get(body());
        lCommand.regulation = Request::kRegulation.get(body());
        lCommand.turnRatio = Request::kTurnRatio.get(body());
        lCommand.runState = Request::kRunState.get(body());
        lCommand.tachoLimit = Request::kTachoLimit.get(body());
        for (std::uint8_t lEach = 0; lEach < kOutputCount; ++lEach) {
            if (lPort == kAllOutputs || lPort == lEach) {
                lState.sync.command(lState.motors, lEach, lCommand, lNow);
            }
        }
        return vReply.status(kSuccess);
    }

    std::size_t setInputMode(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isInput(lPort)) {
            return vReply.status(kOutOfRange);
        }
        namespace Request = Ostrel::Layout::SetInputMode;
        Sim::setInputMode(lState, lPort, Request::kType.get(body()), Request::kMode.get(body()),
                          lNow);
        return vReply.status(kSuccess);
    }

    std::size_t getOutputState(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isOutput(lPort)) {
            return vReply.status(kOutOfRange);
        }
        const MotorModel& lMotor = motor(lPort);
        const OutputCommand& lCommand = lMotor.lastCommand();
        namespace Fields = Ostrel::Layout::GetOutputState;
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

    std::size_t getInputValues(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isInput(lPort)) {
            return vReply.status(kOutOfRange);
        }
        InputPort& lInput = input(lPort);
        const InputValues lValues = readInput(lInput, lNow);
        namespace Fields = Ostrel::Layout::GetInputValues;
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
    std::size_t resetInputScaledValue(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isInput(lPort)) {
            return vReply.status(kOutOfRange);
        }
        input(lPort).lastScaled = 0;
        return vReply.status(kSuccess);
    }

    std::size_t resetMotorPosition(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isOutput(lPort)) {
            return vReply.status(kOutOfRange);
        }
        motor(lPort).resetPosition(lIn[3] != 0);
        return vReply.status(kSuccess);
    }

    std::size_t getBatteryLevel(Reply vReply) {
        Ostrel::Layout::GetBatteryLevel::kMillivolts.put(vReply.body(), lState.batteryMillivolts);
        return vReply.status(kSuccess);
    }

    std::size_t stopSound(Reply vReply) {
        if (lState.lastTone) {
            lState.lastTone->stopped = true;
        }
        return vReply.status(kSuccess);
    }

    std::size_t keepAlive(Reply vReply) {
        lState.lastKeepAlive = lNow;
        Ostrel::Layout::KeepAlive::kSleepLimit.put(vReply.body(), lState.sleepLimitMs);
        return vReply.status(kSuccess);
    }

    // The port is configured for I2C once it has a low-speed type and has settled.
    bool isI2cReady(std::uint8_t vPort) {
        const InputPort& lInput = input(vPort);
        return isLowSpeedType(lInput.type) && isInputValid(lInput, lNow);
    }

    std::size_t lsGetStatus(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isInput(lPort)) {
            return vReply.shortStatus(kOutOfRange, 3);
        }
        if (!isI2cReady(lPort)) {
            return vReply.status(kNotConfigured);
        }
        const I2cPort& lI2c = input(lPort).i2c;
        *vReply.at(3) = lI2c.bytesReady();
        return vReply.status(lI2c.status());
    }

    std::size_t lsWrite(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isInput(lPort)) {
            return vReply.status(kOutOfRange);
        }
        const std::size_t lWriteLength = lIn[3];
        const std::size_t lReadLength = lIn[4];
        if (lWriteLength > kMaxTransfer || lReadLength > kMaxTransfer) {
            return vReply.status(kIllegalSize);
        }
        // The firmware's test binds its "or" loosely: after a bus error the channel takes a
        // new transfer whatever the port is set to.
        if (!isI2cReady(lPort) && input(lPort).i2c.status() != kBusError) {
            return vReply.status(kNotConfigured);
        }
        std::vector<std::uint8_t> lWrite(lIn + 5, lIn + 5 + lWriteLength);
        return vReply.status(input(lPort).i2c.start(std::move(lWrite), lReadLength, lNow));
    }

    std::size_t lsRead(Reply vReply) {
        const std::uint8_t lPort = port();
        if (!isInput(lPort)) {
            return vReply.shortStatus(kOutOfRange, 3);
        }
        if (!isI2cReady(lPort)) {
            return vReply.status(kNotConfigured);
        }
        I2cPort& lI2c = input(lPort).i2c;
        const std::uint8_t lStatus = lI2c.status();
        if (lStatus == kBusError) {
            // The bytes waiting are counted and left where they are.
            *vReply.at(3) = lI2c.bytesReady();
            return vReply.status(kBusError);
        }
        // A transfer still on the bus is no error: the bytes earlier ones left are read, and
        // the read answers for itself (0x00); the running transfer's bytes wait for the next
        // read. With nothing to read the port's own status stands.
        const std::vector<std::uint8_t> lData = lI2c.takeReceived();
        *vReply.at(3) = static_cast<std::uint8_t>(lData.size());
        std::copy(lData.begin(), lData.end(), vReply.at(4));
        return vReply.status(lData.empty() ? lStatus : kSuccess);
    }

    std::size_t versions(Reply vReply) {
        namespace Fields = Ostrel::Layout::Versions;
        // Protocol 1.124, as firmware 1.29 reports it.
        Fields::kProtocolMinor.put(vReply.body(), 0x7C);
        Fields::kProtocolMajor.put(vReply.body(), 0x01);
        Fields::kFirmwareMinor.put(vReply.body(), lState.firmwareMinor);
        Fields::kFirmwareMajor.put(vReply.body(), lState.firmwareMajor);
        return vReply.status(kSuccess);
    }

    std::size_t setBrickName(Reply vReply) {
        const char* lField = reinterpret_cast<const char*>(lIn + 2);
        lState.name.assign(lField, ::strnlen(lField, kNameLength));
        return vReply.status(kSuccess);
    }

    std::size_t getDeviceInfo(Reply vReply) {
        namespace Fields = Ostrel::Layout::GetDeviceInfo;
        std::uint8_t* lBody = vReply.body();
        std::copy_n(lState.name.begin(), std::min(lState.name.size(), Fields::kNameLength),
                    lBody + Fields::kName);
        std::copy(lState.bluetoothAddress.begin(), lState.bluetoothAddress.end(),
                  lBody + Fields::kAddress);
        // The signal strength stays 0: firmware 1.29 always reports it so.
        Fields::kFreeFlash.put(lBody, lState.flash.freeBytes());
        return vReply.status(kSuccess);
    }

    BrickState& lState;
    std::chrono::microseconds lNow;
    const std::uint8_t* lIn;
};

// Commands whose whole work is their reply: the firmware does them only when a reply is
// wanted, so without one a message stays queued and I2C bytes stay waiting.
bool isReplyOnly(std::uint8_t vOpcode) {
    switch (vOpcode) {
    case Op::kGetOutputState:
    case Op::kGetInputValues:
    case Op::kGetBatteryLevel:
    case Op::kLsGetStatus:
    case Op::kLsRead:
    case Op::kGetCurrentProgramName:
    case Op::kMessageRead:
    case Op::kDatalogRead:
    case Op::kBtGetContactCount:
    case Op::kBtGetContactName:
    case Op::kBtGetConnectionCount:
    case Op::kBtGetConnectionName:
    case Op::kGetProperty: return true;
    default: return false;
    }
}

} // namespace

std::size_t answerTelegram(BrickState& vState, std::chrono::microseconds vNow,
                           ReceiveBuffer& vBuffer, const std::uint8_t* vTelegram,
                           std::size_t vLength, std::uint8_t* vReply) {
    if (vTelegram == nullptr || vLength == 0 || vLength > bufferSize(vBuffer.channel)) {
        return 0;
    }
    advanceTo(vState, vNow);
    std::memcpy(vBuffer.bytes.data(), vTelegram, vLength);
    vState.telegramLength = vLength;
    vState.channel = vBuffer.channel;

    const std::uint8_t lType = vBuffer.bytes[0];
    const std::uint8_t lOpcode = vBuffer.bytes[1];
    std::uint8_t lScratch[Comm::kMaxTelegramSize];
    Answerer lAnswerer(vState, vNow, vBuffer.bytes.data());
    switch (lType) {
    case Op::kDirectWithReply: return lAnswerer.direct(lOpcode, vReply);
    case Op::kSystemWithReply: return lAnswerer.system(lOpcode, vReply);
    // Carried out all the same, but for the commands that are all reply; the reply is never
    // sent. A reply telegram with the no-reply bit is no reply to the firmware: it runs so
    // too, as long as its opcode is a direct command's.
    case Op::kDirectNoReply:
    case Op::kReply | Op::kDirectNoReply:
        if (!isReplyOnly(lOpcode) &&
            (lType == Op::kDirectNoReply || lOpcode < Op::kDirectOpcodeEnd)) {
            lAnswerer.direct(lOpcode, lScratch);
        }
        return 0;
    case Op::kSystemNoReply: lAnswerer.system(lOpcode, lScratch); return 0;
    // Another brick's answer to a mailbox read this brick sent: the message goes into the
    // queue the reply names. Replies are never answered.
    case Op::kReply:
        if (lOpcode == Op::kMessageRead) {
            takeMessageReply(vState, vBuffer.bytes.data());
        }
        return 0;
    default: return 0;
    }
}

} // namespace Sim
