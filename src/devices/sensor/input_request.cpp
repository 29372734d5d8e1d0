/*
 * Fetches the state of one input port in a single direct command and unpacks the reply into
 * InputValues, keeping nothing between calls. The port is not range-checked here; its low byte is
 * what goes out.
 */
#include "devices/sensor/input_request.h"

#include <ostrel/opcodes.h>

#include "protocol/bytes.h"
#include "protocol/telegram_layouts.h"

#include <array>

namespace Ostrel::InputRequest {

std::optional<InputValues> read(Comm::SerialCommunication& vCommunication, int vPort) {
    namespace Reply = Layout::GetInputValues;
    const std::array<std::uint8_t, Reply::kRequestLength> lBody{Op::kGetInputValues,
                                                                Bytes::low8(vPort)};
    auto lReply = Bytes::preparedReply<Op::kGetInputValuesReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    // An untouched buffer keeps its 0x01 fill and echoes nothing the library sends here.
    if (Layout::Reply::kOpcode.get(lReply.data()) != Op::kGetInputValues ||
        !vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    InputValues lValues;
    // A reply whose valid flag is 0 still counts as a successful read. The caller has to look at
    // valid before relying on the numbers, as Sensor::readingOf does.
    lValues.valid = Reply::kValid.get(lReply.data()) != 0;
    lValues.type = Reply::kType.get(lReply.data());
    lValues.mode = Reply::kMode.get(lReply.data());
    lValues.raw = Reply::kRaw.get(lReply.data());
    lValues.normalized = Reply::kNormalized.get(lReply.data());
    lValues.scaled = Reply::kScaled.get(lReply.data());
    return lValues;
}

} // namespace Ostrel::InputRequest
