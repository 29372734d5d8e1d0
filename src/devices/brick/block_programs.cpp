// Programs and sound files: the files the brick runs or plays by name.
#include <ostrel/block.h>
#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "devices/brick/brick_request.h"
#include "protocol/module_maps.h"
#include "protocol/telegram_layouts.h"

#include <array>

namespace Ostrel {
namespace {

using Comm::BrickStatus::kNoProgram;
// The command module's IO map: the program status byte, then three flags and the file name.
namespace CommandMap = ModuleMaps::Command;
// The status is read as one block that starts at the status byte, so the name's place is counted
// from there and not from the start of the map. One status byte and three flags put the name at 4,
// and with the 20-byte name field the block is 24 bytes long.
constexpr std::size_t kNameInState = CommandMap::kFileName - CommandMap::kProgramStatus;
constexpr int kStateBytes = static_cast<int>(kNameInState + Op::kFileNameField);

// The verdict comes from the outcome recorded on the link, not from the send call itself. On
// false, a caller can still read lastOutcome() for the reason, as long as it does so before
// sending anything else.
bool askDirect(Comm::SerialCommunication& vCommunication, const std::uint8_t* vBody,
               std::size_t vLength, std::uint8_t* vReply, std::size_t vReplyLength) {
    vCommunication.sendDirectCommand(1, vBody, static_cast<std::int32_t>(vLength), vReply,
                                     static_cast<std::int32_t>(vReplyLength));
    return vCommunication.lastOutcome().ok();
}

} // namespace

bool Block::startProgram(const std::string& vName) {
    if (!Request::acceptFileName(*lCommunication, vName)) {
        return false;
    }
    // The opcode fills the first byte and the rest of the array starts as zero; putFileName then
    // writes the name field behind it.
    std::array<std::uint8_t, Layout::StartProgram::kName + Op::kFileNameField> lBody{
        Op::kStartProgram};
    Request::putFileName(&lBody[Layout::StartProgram::kName], vName);
    std::array<std::uint8_t, Op::kStatusReply> lReply{};
    return askDirect(*lCommunication, lBody.data(), lBody.size(), lReply.data(), lReply.size());
}

bool Block::stopProgram() {
    const std::array<std::uint8_t, 1> lBody{Op::kStopProgram};
    std::array<std::uint8_t, Op::kStatusReply> lReply{};
    return askDirect(*lCommunication, lBody.data(), lBody.size(), lReply.data(), lReply.size());
}

// On failure vName keeps its old value. On true it holds either the running program's name or an
// empty string when nothing runs.
bool Block::getCurrentProgramName(std::string& vName) {
    const std::array<std::uint8_t, 1> lBody{Op::kGetCurrentProgramName};
    std::array<std::uint8_t, Op::kGetCurrentProgramNameReply> lReply{};
    if (askDirect(*lCommunication, lBody.data(), lBody.size(), lReply.data(), lReply.size())) {
        Request::readFileName(&lReply[Layout::GetCurrentProgramName::kName], vName);
        return true;
    }
    if (lCommunication->lastOutcome().brickStatus == kNoProgram) {
        // No program running is an answer, not a failure.
        vName.clear();
        // A default outcome replaces the brick's status, so a caller that looks at lastOutcome()
        // after a true result does not find kNoProgram there.
        lCommunication->recordOutcome(Comm::Outcome{});
        return true;
    }
    return false;
}

std::optional<ProgramState> Block::getProgramState() {
    std::array<std::uint8_t, kStateBytes> lState{};
    // A read that stops short counts as a failure too, because status and name are only decoded
    // from a complete block.
    if (modules().readIoMap(CommandMap::kModule, CommandMap::kProgramStatus, lState.data(),
                            kStateBytes) != kStateBytes) {
        return std::nullopt;
    }
    ProgramState lProgram;
    // A status the firmware does not publish (its UI's reset, passing) counts as idle.
    lProgram.status = lState[0] <= static_cast<std::uint8_t>(ProgramStatus::Stopped)
                          ? static_cast<ProgramStatus>(lState[0])
                          : ProgramStatus::Idle;
    Request::readFileName(&lState[kNameInState], lProgram.name);
    return lProgram;
}

bool Block::playSoundFile(const std::string& vName, bool vLoop) {
    if (!Request::acceptFileName(*lCommunication, vName)) {
        return false;
    }
    namespace Play = Layout::PlaySoundFile;
    // Opcode, loop flag and name share one fixed-length telegram, which is sent at full length
    // however short the name is.
    std::array<std::uint8_t, Play::kName + Op::kFileNameField> lBody{Op::kPlaySoundFile};
    Play::kLoop.put(lBody.data(), vLoop ? 1 : 0);
    Request::putFileName(&lBody[Play::kName], vName);
    std::array<std::uint8_t, Op::kStatusReply> lReply{};
    return askDirect(*lCommunication, lBody.data(), lBody.size(), lReply.data(), lReply.size());
}

} // namespace Ostrel
