#include "devices/motor/output_request.h"

#include <ostrel/opcodes.h>

#include "protocol/bytes.h"

#include <array>

namespace Ostrel::OutputRequest {
namespace {

// Offsets in the GETOUTPUTSTATE reply buffer.
constexpr std::size_t kPort = 2;
constexpr std::size_t kPower = 3;
constexpr std::size_t kMode = 4;
constexpr std::size_t kRegulation = 5;
constexpr std::size_t kTurnRatio = 6;
constexpr std::size_t kRunState = 7;
constexpr std::size_t kTachoLimit = 8;
constexpr std::size_t kTachoCount = 12;
constexpr std::size_t kBlockTachoCount = 16;
constexpr std::size_t kRotationCount = 20;

} // namespace

void send(Comm::SerialCommunication& vCommunication, int vPort, const Settings& vSettings) {
    std::array<std::uint8_t, 11> lBody{
        Op::kSetOutputState,  Bytes::low8(vPort),  vSettings.power,   vSettings.mode,
        vSettings.regulation, vSettings.turnRatio, vSettings.runState};
    Bytes::putS32(&lBody[7], vSettings.tachoLimit);
    vCommunication.sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
}

Settings brake() {
    Settings lSettings;
    lSettings.mode = OutputMode::kMotorOn | OutputMode::kBrake | OutputMode::kRegulated;
    lSettings.regulation = Regulation::kMotorSpeed;
    lSettings.runState = RunState::kRunning;
    return lSettings;
}

std::optional<OutputState> read(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::array<std::uint8_t, 2> lBody{Op::kGetOutputState, Bytes::low8(vPort)};
    auto lReply = Bytes::preparedReply<Op::kGetOutputStateReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    return decode(lReply.data());
}

OutputState decode(const std::uint8_t* vReply) {
    OutputState lState;
    lState.port = vReply[kPort];
    lState.power = Bytes::s8(vReply[kPower]);
    lState.mode = vReply[kMode];
    lState.regulation = vReply[kRegulation];
    lState.turnRatio = Bytes::s8(vReply[kTurnRatio]);
    lState.runState = vReply[kRunState];
    lState.tachoLimit = Bytes::u32(&vReply[kTachoLimit]);
    lState.tachoCount = Bytes::s32(&vReply[kTachoCount]);
    lState.blockTachoCount = Bytes::s32(&vReply[kBlockTachoCount]);
    lState.rotationCount = Bytes::s32(&vReply[kRotationCount]);
    return lState;
}

} // namespace Ostrel::OutputRequest
