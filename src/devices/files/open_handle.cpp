/*
 * Gives a brick's handle back, either when the owner calls close() or, if it never did, from the
 * destructor. close() leaves its own outcome for the owner to read, while the destructor puts back
 * the one it found, so the error that ended the owner's work stays visible.
 */
#include "devices/files/open_handle.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include <array>

namespace Ostrel {
namespace {

using Comm::BrickStatus::kHandleAlreadyClosed;

} // namespace

OpenHandle::OpenHandle(Comm::SerialCommunication& vCommunication, std::uint8_t vCloseOpcode,
                       std::uint8_t vHandle)
    : lCommunication(vCommunication), lCloseOpcode(vCloseOpcode), lHandle(vHandle) {}

OpenHandle::~OpenHandle() {
    if (!lOpen) {
        return;
    }
    Comm::Outcome lFailure = lCommunication.lastOutcome();
    close();
    lCommunication.recordOutcome(std::move(lFailure));
}

bool OpenHandle::close() {
    // Cleared before the command is sent, so the destructor does not repeat a close that failed.
    lOpen = false;
    const std::array<std::uint8_t, 2> lBody{lCloseOpcode, lHandle};
    std::array<std::uint8_t, Op::kCloseReply> lReply{};
    if (lCommunication.sendSystemCommand(1, lBody.data(), lBody.size(), lReply.data(),
                                         lReply.size())) {
        return true;
    }
    // A search that ran to its end may have given its handle back already.
    if (lCommunication.lastOutcome().brickStatus == kHandleAlreadyClosed) {
        // The refusal was recorded as an error; a fresh outcome makes lastOutcome() agree with the
        // true returned here.
        lCommunication.recordOutcome(Comm::Outcome{});
        return true;
    }
    return false;
}

} // namespace Ostrel
