#include "commands/brick_settings_commands.h"

#include <ostrel/outcome.h>

#include "commands/reply_bytes.h"
#include "protocol/bytes.h"
#include <ostrel/opcodes.h>

#include <algorithm>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;

using Comm::BrickStatus::kMailboxEmpty;
using Comm::BrickStatus::kNoProgram;
using Comm::BrickStatus::kOutOfRange;
using Comm::BrickStatus::kSuccess;
using Comm::BrickStatus::kUnknownCommand;

// The firmware's fixed tables: known devices and the four connection slots. The virtual brick
// knows no other Bluetooth device, so every entry is empty.
constexpr std::uint8_t kContactSlots = 30;
constexpr std::uint8_t kConnectionSlots = 4;
// What the Comm module answers when a Bluetooth switch starts: the chip takes a while.
constexpr std::uint8_t kInProgress = 0x01;

std::size_t datalogRead(BrickState& vState, const std::uint8_t* vIn, std::uint8_t* vReply) {
    ReplyBytes lReply(vReply, Op::kDatalogRead, 4 + Op::kMaxDatalog);
    if (vState.runningProgram.empty()) {
        return lReply.status(kNoProgram);
    }
    if (vState.datalog.empty()) {
        return lReply.status(kMailboxEmpty);
    }
    const std::vector<std::uint8_t>& lEntry = vState.datalog.front();
    *lReply.at(3) = static_cast<std::uint8_t>(lEntry.size());
    std::copy(lEntry.begin(), lEntry.end(), lReply.at(4));
    if (vIn[2] != 0) {
        vState.datalog.pop_front();
    }
    return lReply.status(kSuccess);
}

std::size_t setProperty(BrickState& vState, const std::uint8_t* vIn, std::uint8_t* vReply) {
    ReplyBytes lReply(vReply, Op::kSetProperty, 3);
    switch (vIn[2]) {
    case Op::kPropertyBluetooth: {
        const bool lOn = vIn[3] != 0;
        // Switching on a chip that is on is done at once; anything else is under way.
        const bool lDone = lOn && vState.bluetoothOn;
        vState.bluetoothOn = lOn;
        return lReply.status(lDone ? kSuccess : kInProgress);
    }
    case Op::kPropertyVolume:
        vState.volume = vIn[3] > kMostVolume ? kMostVolume : vIn[3];
        return lReply.status(kSuccess);
    case Op::kPropertySleepTimeout: {
        // Kept as whole minutes in one byte: 90 s is 1 minute, 256 minutes are 0 (never).
        const auto lMinutes = static_cast<std::uint8_t>(Ostrel::Bytes::u32(vIn + 3) / kSleepMinute);
        vState.sleepLimitMs = std::uint32_t{lMinutes} * kSleepMinute;
        return lReply.status(kSuccess);
    }
    default: return lReply.status(kUnknownCommand);
    }
}

std::size_t getProperty(const BrickState& vState, const std::uint8_t* vIn, std::uint8_t* vReply) {
    switch (vIn[2]) {
    case Op::kPropertyBluetooth: {
        ReplyBytes lReply(vReply, Op::kGetProperty, 4);
        *lReply.at(3) = vState.bluetoothOn ? 1 : 0;
        return lReply.status(kSuccess);
    }
    case Op::kPropertyVolume: {
        ReplyBytes lReply(vReply, Op::kGetProperty, 4);
        *lReply.at(3) = vState.volume;
        return lReply.status(kSuccess);
    }
    case Op::kPropertySleepTimeout: {
        ReplyBytes lReply(vReply, Op::kGetProperty, 7);
        Ostrel::Bytes::putS32(lReply.at(3), static_cast<std::int32_t>(vState.sleepLimitMs));
        return lReply.status(kSuccess);
    }
    default: return ReplyBytes(vReply, Op::kGetProperty, 3).status(kUnknownCommand);
    }
}

} // namespace

std::size_t answerSettingsCommand(BrickState& vState, std::chrono::microseconds vNow,
                                  const std::uint8_t* vIn, std::uint8_t* vReply) {
    const std::uint8_t lOpcode = vIn[1];
    switch (lOpcode) {
    case Op::kDatalogRead: return datalogRead(vState, vIn, vReply);
    case Op::kDatalogSetTimes: {
        vState.syncTime = Ostrel::Bytes::u32(vIn + 2);
        vState.syncTick = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(vNow).count());
        return ReplyBytes(vReply, lOpcode, 3).status(kSuccess);
    }
    case Op::kBtGetContactCount:
    case Op::kBtGetConnectionCount: {
        ReplyBytes lReply(vReply, lOpcode, 4);
        *lReply.at(3) = lOpcode == Op::kBtGetContactCount ? kContactSlots : kConnectionSlots;
        return lReply.status(kSuccess);
    }
    // An empty entry: device class 0 and a name of NULs, whatever the index.
    case Op::kBtGetContactName:
    case Op::kBtGetConnectionName: return ReplyBytes(vReply, lOpcode, 21).status(kSuccess);
    case Op::kSetProperty: return setProperty(vState, vIn, vReply);
    case Op::kGetProperty: return getProperty(vState, vIn, vReply);
    case Op::kUpdateResetCount: {
        ReplyBytes lReply(vReply, lOpcode, 3);
        if (vIn[2] >= kOutputCount) {
            return lReply.status(kOutOfRange);
        }
        vState.motors[vIn[2]].resetTachoCount();
        return lReply.status(kSuccess);
    }
    default: return 0;
    }
}

} // namespace Sim
