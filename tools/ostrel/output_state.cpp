/*
 * Asks the brick for one output port's state in a single exchange and picks two values out of the
 * reply by fixed offsets.
 */
#include "output_state.h"

#include "protocol/bytes.h"
#include "protocol/opcodes.h"

#include <array>

namespace Cli {
namespace {

// Offsets in the GETOUTPUTSTATE reply buffer (the reply less its 0x02).
constexpr std::size_t kRunState = 7;
constexpr std::size_t kRotationCount = 20;

} // namespace

bool readOutputState(Comm::SerialCommunication& vCommunication, int vPort, OutputState& vState) {
    const std::uint8_t lBody[] = {Ostrel::Op::kGetOutputState, Ostrel::Bytes::low8(vPort)};
    std::array<std::uint8_t, Ostrel::Op::kGetOutputStateReply> lReply{};
    vCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply.data(), lReply.size());
    // vState is written only after a good exchange, so on false the caller still holds the values
    // it passed in.
    if (!vCommunication.lastOutcome().ok()) {
        return false;
    }
    vState.runState = lReply[kRunState];
    vState.rotationCount = Ostrel::Bytes::s32(&lReply[kRotationCount]);
    return true;
}

} // namespace Cli
