#include "devices/sensor/input_request.h"

#include <ostrel/opcodes.h>

#include "protocol/bytes.h"

#include <array>

namespace Ostrel::InputRequest {
namespace {

// Offsets in the GETINPUTVALUES reply buffer (the reply less its 0x02).
constexpr std::size_t kValidOffset = 3;
constexpr std::size_t kTypeOffset = 5;
constexpr std::size_t kModeOffset = 6;
constexpr std::size_t kRawOffset = 7;
constexpr std::size_t kNormalizedOffset = 9;
constexpr std::size_t kScaledOffset = 11;

} // namespace

std::optional<InputValues> read(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::array<std::uint8_t, 2> lBody{Op::kGetInputValues, Bytes::low8(vPort)};
    auto lReply = Bytes::preparedReply<Op::kGetInputValuesReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    // An untouched buffer keeps its 0x01 fill and echoes nothing the library sends here.
    if (lReply[0] != Op::kGetInputValues || !vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    InputValues lValues;
    lValues.valid = lReply[kValidOffset] != 0;
    lValues.type = lReply[kTypeOffset];
    lValues.mode = lReply[kModeOffset];
    lValues.raw = static_cast<int>(Bytes::u16(&lReply[kRawOffset]));
    lValues.normalized = static_cast<int>(Bytes::u16(&lReply[kNormalizedOffset]));
    lValues.scaled = Bytes::s16(&lReply[kScaledOffset]);
    return lValues;
}

} // namespace Ostrel::InputRequest
