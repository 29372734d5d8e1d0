// Settings, the data log and the Bluetooth tables.
#include "commands/command_handlers.h"

#include <ostrel/outcome.h>

#include "protocol/telegram_layouts.h"

#include <algorithm>

namespace Sim::Handlers {
namespace {

namespace Op = Ostrel::Op;
namespace Layout = Ostrel::Layout;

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

} // namespace

std::size_t datalogRead(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::DatalogRead;
    BrickState& lState = vCommand.state;
    if (lState.runningProgram.empty()) {
        return vReply.status(kNoProgram);
    }
    if (lState.datalog.empty()) {
        return vReply.status(kMailboxEmpty);
    }
    const std::vector<std::uint8_t>& lEntry = lState.datalog.front();
    Fields::kSize.put(vReply.body(), static_cast<std::int64_t>(lEntry.size()));
    std::copy(lEntry.begin(), lEntry.end(), vReply.body() + Fields::kData);
    if (Fields::kRemove.get(vCommand.body()) != 0) {
        lState.datalog.pop_front();
    }
    return vReply.status(kSuccess);
}

std::size_t datalogSetTimes(const Command& vCommand, Reply& vReply) {
    vCommand.state.syncTime = Layout::DatalogSetTimes::kSyncTime.get(vCommand.body());
    vCommand.state.syncTick = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(vCommand.now).count());
    return vReply.status(kSuccess);
}

std::size_t bluetoothTableSize(const Command& vCommand, Reply& vReply) {
    const bool lContacts = vCommand.body()[0] == Op::kBtGetContactCount;
    Layout::BluetoothTable::kCount.put(vReply.body(), lContacts ? kContactSlots : kConnectionSlots);
    return vReply.status(kSuccess);
}

// An empty entry: device class 0 and a name of NULs, whatever the index.
std::size_t bluetoothTableEntry(const Command& /*vCommand*/, Reply& vReply) {
    return vReply.status(kSuccess);
}

std::size_t setProperty(const Command& vCommand, Reply& vReply) {
    namespace Request = Layout::Property;
    BrickState& lState = vCommand.state;
    const std::uint8_t* lBody = vCommand.body();
    switch (Request::kLabel.get(lBody)) {
    case Op::kPropertyBluetooth: {
        const bool lOn = Request::kByteValue.get(lBody) != 0;
        // Switching on a chip that is on is done at once; anything else is under way.
        const bool lDone = lOn && lState.bluetoothOn;
        lState.bluetoothOn = lOn;
        return vReply.status(lDone ? kSuccess : kInProgress);
    }
    case Op::kPropertyVolume:
        lState.volume = std::min(Request::kByteValue.get(lBody), kMostVolume);
        return vReply.status(kSuccess);
    case Op::kPropertySleepTimeout: {
        // Kept as whole minutes in one byte: 90 s is 1 minute, 256 minutes are 0 (never).
        const auto lMinutes =
            static_cast<std::uint8_t>(Request::kLongValue.get(lBody) / kSleepMinute);
        lState.sleepLimitMs = std::uint32_t{lMinutes} * kSleepMinute;
        return vReply.status(kSuccess);
    }
    default: return vReply.status(kUnknownCommand);
    }
}

std::size_t getProperty(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::Property;
    const BrickState& lState = vCommand.state;
    switch (Fields::kLabel.get(vCommand.body())) {
    case Op::kPropertyBluetooth:
        vReply.resize(1 + Op::kPropertyByteReply);
        Fields::kByteValue.put(vReply.body(), lState.bluetoothOn ? 1 : 0);
        return vReply.status(kSuccess);
    case Op::kPropertyVolume:
        vReply.resize(1 + Op::kPropertyByteReply);
        Fields::kByteValue.put(vReply.body(), lState.volume);
        return vReply.status(kSuccess);
    case Op::kPropertySleepTimeout:
        vReply.resize(1 + Op::kPropertyLongReply);
        Fields::kLongValue.put(vReply.body(), lState.sleepLimitMs);
        return vReply.status(kSuccess);
    default: return vReply.status(kUnknownCommand);
    }
}

std::size_t updateResetCount(const Command& vCommand, Reply& vReply) {
    const std::uint8_t lPort = Layout::PortRequest::kPort.get(vCommand.body());
    if (lPort >= kOutputCount) {
        return vReply.status(kOutOfRange);
    }
    vCommand.state.motors[lPort].resetTachoCount();
    return vReply.status(kSuccess);
}

} // namespace Sim::Handlers
