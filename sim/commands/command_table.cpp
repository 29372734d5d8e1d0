/*
 * Finds the handler for a telegram's opcode and lets it write the reply. One table holds, for each
 * known opcode of a kind, the starting reply length, a reply-only mark and the handler. Two index
 * arrays are worked out from it at compile time, and static assertions stop the build when an
 * entry would break the look-up. At run time answerCommand() reads the opcode, asks findCommand()
 * for the entry, and either hands the handler a Reply of that length or answers the unknown opcode
 * itself.
 */
#include "commands/command_table.h"

#include "commands/command_handlers.h"
#include "protocol/telegram_layouts.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;
namespace H = Handlers;
namespace Layout = Ostrel::Layout;
constexpr CommandKind kDirect = CommandKind::Direct;
constexpr CommandKind kSystem = CommandKind::System;
// The mark doesn't simply say whether a handler changes the brick. System entries all carry kActs,
// even those that just read, such as kVersions, while kDatalogRead is kReplyOnly although it can
// remove the entry it read.
constexpr bool kReplyOnly = true;
constexpr bool kActs = false;

// A reply's length from the library's count of it, which leaves out the leading 0x02. The
// replies whose length follows the count asked for start as their head.
constexpr std::size_t length(int vReply) { return 1 + static_cast<std::size_t>(vReply); }
// This is also where kGetProperty starts: its handler resizes the reply once it knows the
// property, so an unknown property gets a bare status.
constexpr std::size_t kStatusOnly = length(Op::kStatusReply);

// Everything the virtual brick answers, as firmware 1.29 does. Any other opcode is unknown:
// a direct one is answered with status 0xBE, a system one as long as its request.
constexpr CommandEntry kCommands[] = {
    // Outputs, inputs and their I2C channels.
    {Op::kSetOutputState, kDirect, kStatusOnly, kActs, H::setOutputState},
    {Op::kSetInputMode, kDirect, kStatusOnly, kActs, H::setInputMode},
    {Op::kGetOutputState, kDirect, length(Op::kGetOutputStateReply), kReplyOnly, H::getOutputState},
    {Op::kGetInputValues, kDirect, length(Op::kGetInputValuesReply), kReplyOnly, H::getInputValues},
    {Op::kResetInputScaledValue, kDirect, kStatusOnly, kActs, H::resetInputScaledValue},
    {Op::kResetMotorPosition, kDirect, kStatusOnly, kActs, H::resetMotorPosition},
    {Op::kLsGetStatus, kDirect, length(Op::kLsGetStatusReply), kReplyOnly, H::lsGetStatus},
    {Op::kLsWrite, kDirect, kStatusOnly, kActs, H::lsWrite},
    {Op::kLsRead, kDirect, length(Op::kLsReadReply), kReplyOnly, H::lsRead},
    // The brick itself.
    {Op::kPlayTone, kDirect, kStatusOnly, kActs, H::playTone},
    {Op::kStopSoundPlayback, kDirect, kStatusOnly, kActs, H::stopSoundPlayback},
    {Op::kGetBatteryLevel, kDirect, length(Op::kGetBatteryLevelReply), kReplyOnly,
     H::getBatteryLevel},
    {Op::kKeepAlive, kDirect, length(Op::kKeepAliveReply), kActs, H::keepAlive},
    {Op::kVersions, kSystem, length(Op::kVersionsReply), kActs, H::versions},
    {Op::kSetBrickName, kSystem, kStatusOnly, kActs, H::setBrickName},
    {Op::kGetDeviceInfo, kSystem, length(Op::kGetDeviceInfoReply), kActs, H::getDeviceInfo},
    {Op::kGetBluetoothAddress, kSystem, length(Op::kGetBluetoothAddressReply), kActs,
     H::getBluetoothAddress},
    {Op::kPollCommandLength, kSystem, length(Op::kPollCommandLengthReply), kActs,
     H::pollCommandLength},
    {Op::kPollCommand, kSystem, 1 + Layout::Poll::kData, kActs, H::pollCommand},
    {Op::kBoot, kSystem, length(Op::kBootReply), kActs, H::boot},
    {Op::kBluetoothFactoryReset, kSystem, kStatusOnly, kActs, H::bluetoothFactoryReset},
    {Op::kDeleteUserFlash, kSystem, kStatusOnly, kActs, H::deleteUserFlash},
    // Settings, the data log and the Bluetooth tables.
    {Op::kDatalogRead, kDirect, length(Op::kDatalogReadReply), kReplyOnly, H::datalogRead},
    {Op::kDatalogSetTimes, kDirect, kStatusOnly, kActs, H::datalogSetTimes},
    {Op::kBtGetContactCount, kDirect, length(Op::kCountReply), kReplyOnly, H::bluetoothTableSize},
    {Op::kBtGetContactName, kDirect, length(Op::kBtNameReply), kReplyOnly, H::bluetoothTableEntry},
    {Op::kBtGetConnectionCount, kDirect, length(Op::kCountReply), kReplyOnly,
     H::bluetoothTableSize},
    {Op::kBtGetConnectionName, kDirect, length(Op::kBtNameReply), kReplyOnly,
     H::bluetoothTableEntry},
    {Op::kSetProperty, kDirect, kStatusOnly, kActs, H::setProperty},
    {Op::kGetProperty, kDirect, kStatusOnly, kReplyOnly, H::getProperty},
    {Op::kUpdateResetCount, kDirect, kStatusOnly, kActs, H::updateResetCount},
    // Programs, sound files and mailboxes.
    {Op::kStartProgram, kDirect, kStatusOnly, kActs, H::startProgram},
    {Op::kStopProgram, kDirect, kStatusOnly, kActs, H::stopProgram},
    {Op::kPlaySoundFile, kDirect, kStatusOnly, kActs, H::playSoundFile},
    {Op::kMessageWrite, kDirect, kStatusOnly, kActs, H::messageWrite},
    {Op::kGetCurrentProgramName, kDirect, length(Op::kGetCurrentProgramNameReply), kReplyOnly,
     H::getCurrentProgramName},
    {Op::kMessageRead, kDirect, length(Op::kMessageReadReply), kReplyOnly, H::messageRead},
    // Files in flash.
    {Op::kOpenRead, kSystem, length(Op::kOpenReadReply), kActs, H::openRead},
    {Op::kOpenWrite, kSystem, length(Op::kOpenWriteReply), kActs, H::openWrite},
    {Op::kOpenWriteLinear, kSystem, length(Op::kOpenWriteReply), kActs, H::openWriteLinear},
    {Op::kOpenWriteData, kSystem, length(Op::kOpenWriteReply), kActs, H::openWriteData},
    {Op::kOpenAppendData, kSystem, length(Op::kOpenAppendDataReply), kActs, H::openAppendData},
    {Op::kRead, kSystem, Op::kReadReplyHead, kActs, H::read},
    {Op::kWrite, kSystem, length(Op::kWriteReply), kActs, H::write},
    {Op::kClose, kSystem, length(Op::kCloseReply), kActs, H::close},
    {Op::kCropDataFile, kSystem, length(Op::kCloseReply), kActs, H::cropDataFile},
    {Op::kDelete, kSystem, length(Op::kDeleteReply), kActs, H::remove},
    {Op::kFindFirst, kSystem, length(Op::kFindReply), kActs, H::findFirst},
    {Op::kFindNext, kSystem, length(Op::kFindReply), kActs, H::findNext},
    // Firmware modules and their IO maps.
    {Op::kRequestFirstModule, kSystem, length(Op::kRequestModuleReply), kActs,
     H::requestFirstModule},
    {Op::kRequestNextModule, kSystem, length(Op::kRequestModuleReply), kActs, H::requestNextModule},
    {Op::kCloseModuleHandle, kSystem, length(Op::kCloseModuleHandleReply), kActs,
     H::closeModuleHandle},
    {Op::kReadIoMap, kSystem, 1 + Layout::IoMap::kReplyData, kActs, H::readIoMap},
    {Op::kWriteIoMap, kSystem, length(Op::kWriteIoMapReply), kActs, H::writeIoMap},
};

// Marks an opcode without an entry. The assertion below allows at most 254 entries, so the highest
// real index is 253 and can't be mistaken for this mark.
constexpr std::uint8_t kUnknown = 0xFF;
static_assert(std::size(kCommands) < kUnknown, "every entry has an index byte");

// Where each opcode of one kind stands in the table, so that finding it costs one look-up.
constexpr std::array<std::uint8_t, 256> indexOf(CommandKind vKind) {
    std::array<std::uint8_t, 256> lIndex{};
    // Zero is a real index, that of kSetOutputState, so an array left at zeros would send every
    // unknown opcode to that handler.
    for (std::uint8_t& lEntry : lIndex) {
        lEntry = kUnknown;
    }
    for (std::size_t lEntry = 0; lEntry < std::size(kCommands); ++lEntry) {
        // Direct and system opcodes are separate number spaces: the same byte may stand for one
        // command in each, so each kind gets an array of its own.
        if (kCommands[lEntry].kind == vKind) {
            lIndex[kCommands[lEntry].opcode] = static_cast<std::uint8_t>(lEntry);
        }
    }
    return lIndex;
}

// indexOf() would let a later duplicate silently overwrite the earlier one, whose handler could
// then never be reached. This check turns such a slip into a build error.
constexpr bool eachOpcodeOnce() {
    for (std::size_t lFirst = 0; lFirst < std::size(kCommands); ++lFirst) {
        // Starting past lFirst compares each pair once and never an entry with itself.
        for (std::size_t lOther = lFirst + 1; lOther < std::size(kCommands); ++lOther) {
            if (kCommands[lFirst].kind == kCommands[lOther].kind &&
                kCommands[lFirst].opcode == kCommands[lOther].opcode) {
                return false;
            }
        }
    }
    return true;
}
static_assert(eachOpcodeOnce(), "an opcode has one entry of its kind");

// A reply telegram with the no-reply bit runs as a direct command only below this opcode.
constexpr bool directBelowTheEnd() {
    for (const CommandEntry& lEntry : kCommands) {
        // System entries are exempt; the limit concerns direct opcodes alone.
        if (lEntry.kind == kDirect && lEntry.opcode >= Op::kDirectOpcodeEnd) {
            return false;
        }
    }
    return true;
}
static_assert(directBelowTheEnd(), "the command handler knows every direct opcode");

// Being constexpr, both arrays are ready before any code runs, and look-ups from several threads
// need no lock.
constexpr std::array<std::uint8_t, 256> kDirectIndex = indexOf(kDirect);
constexpr std::array<std::uint8_t, 256> kSystemIndex = indexOf(kSystem);

} // namespace

// A one-byte opcode can't index past the 256 entries. The pointer returned leads into the constant
// table, so it stays valid for the whole run and nobody frees it; null means the opcode is unknown
// for that kind.
const CommandEntry* findCommand(CommandKind vKind, std::uint8_t vOpcode) {
    const std::uint8_t lEntry = (vKind == kDirect ? kDirectIndex : kSystemIndex)[vOpcode];
    return lEntry == kUnknown ? nullptr : &kCommands[lEntry];
}

// The body must hold at least the opcode byte, and vReply needs room for the longest reply a
// handler may resize to, as no buffer size is passed in.
std::size_t answerCommand(const Command& vCommand, CommandKind vKind, std::uint8_t* vReply) {
    const std::uint8_t lOpcode = vCommand.body()[0];
    if (const CommandEntry* lEntry = findCommand(vKind, lOpcode)) {
        Reply lReply(vReply, lOpcode, lEntry->replyLength);
        // The handler has the last word on the length: pollCommand, for one, starts with the head
        // and grows by the count asked for.
        return lEntry->handler(vCommand, lReply);
    }
    if (vKind == kDirect) {
        return Reply(vReply, lOpcode, kStatusOnly).status(Comm::BrickStatus::kUnknownCommand);
    }
    // The reply follows the length of the request but is capped at what the channel's buffer
    // holds: a telegramLength of 10 gives 12 bytes if the buffer has room for them.
    const std::size_t lLength =
        std::min(vCommand.state.telegramLength + 2, bufferSize(vCommand.state.channel));
    // The status is success although no handler ran, so a sender can't tell from it that a system
    // opcode is unknown.
    return Reply(vReply, lOpcode, lLength).status(Comm::BrickStatus::kSuccess);
}

} // namespace Sim
