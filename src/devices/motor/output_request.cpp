/*
 * Turns motor settings into the bytes of a SETOUTPUTSTATE telegram, and a GETOUTPUTSTATE reply
 * back into an OutputState. Both directions go field by field through the telegram layouts, which
 * hold the offsets. read() runs the exchange and passes the buffer to decode(); nothing is kept
 * between calls.
 */
#include "devices/motor/output_request.h"

#include <ostrel/opcodes.h>

#include "protocol/bytes.h"
#include "protocol/telegram_layouts.h"

#include <array>

namespace Ostrel::OutputRequest {

void send(Comm::SerialCommunication& vCommunication, int vPort, const Settings& vSettings) {
    namespace Request = Layout::SetOutputState;
    // Only the opcode is given here; the remaining bytes start as zeros until each put() fills its
    // own field.
    std::array<std::uint8_t, Request::kRequestLength> lBody{Op::kSetOutputState};
    Request::kPort.put(lBody.data(), Bytes::low8(vPort));
    Request::kPower.put(lBody.data(), vSettings.power);
    Request::kMode.put(lBody.data(), vSettings.mode);
    Request::kRegulation.put(lBody.data(), vSettings.regulation);
    Request::kTurnRatio.put(lBody.data(), vSettings.turnRatio);
    Request::kRunState.put(lBody.data(), vSettings.runState);
    Request::kTachoLimit.put(lBody.data(), vSettings.tachoLimit);
    vCommunication.sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
}

Settings brake() {
    Settings lSettings;
    // Power and tachoLimit keep their defaults of 0. A default Settings differs in its mode 0 and
    // idle run state, which let the motor coast.
    lSettings.mode = OutputMode::kMotorOn | OutputMode::kBrake | OutputMode::kRegulated;
    lSettings.regulation = Regulation::kMotorSpeed;
    lSettings.runState = RunState::kRunning;
    return lSettings;
}

std::optional<OutputState> read(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::array<std::uint8_t, Layout::GetOutputState::kRequestLength> lBody{
        Op::kGetOutputState, Bytes::low8(vPort)};
    auto lReply = Bytes::preparedReply<Op::kGetOutputStateReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    // The buffer is there whether or not the exchange worked, so without this check a failed one
    // would decode into an ordinary-looking state.
    if (!vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    return decode(lReply.data());
}

OutputState decode(const std::uint8_t* vReply) {
    namespace Reply = Layout::GetOutputState;
    OutputState lState;
    lState.port = Reply::kReplyPort.get(vReply);
    lState.power = Reply::kPower.get(vReply);
    lState.mode = Reply::kMode.get(vReply);
    lState.regulation = Reply::kRegulation.get(vReply);
    lState.turnRatio = Reply::kTurnRatio.get(vReply);
    lState.runState = Reply::kRunState.get(vReply);
    lState.tachoLimit = Reply::kTachoLimit.get(vReply);
    lState.tachoCount = Reply::kTachoCount.get(vReply);
    lState.blockTachoCount = Reply::kBlockTachoCount.get(vReply);
    lState.rotationCount = Reply::kRotationCount.get(vReply);
    return lState;
}

} // namespace Ostrel::OutputRequest
