// The brick itself: sound, battery, staying awake, versions, name, addresses, the poll
// buffers, and the commands that reset or reflash it.
#include "commands/command_handlers.h"

#include <ostrel/outcome.h>

#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <cstring>

namespace Sim::Handlers {
namespace {

namespace Layout = Ostrel::Layout;

using Comm::BrickStatus::kSuccess;
using Comm::BrickStatus::kUndefinedError;

} // namespace

std::size_t playTone(const Command& vCommand, Reply& vReply) {
    namespace Request = Layout::PlayTone;
    vCommand.state.lastTone =
        makeTone(static_cast<int>(Request::kFrequency.get(vCommand.body())),
                 static_cast<int>(Request::kDuration.get(vCommand.body())), vCommand.now);
    return vReply.status(kSuccess);
}

std::size_t stopSoundPlayback(const Command& vCommand, Reply& vReply) {
    if (vCommand.state.lastTone) {
        vCommand.state.lastTone->stopped = true;
    }
    return vReply.status(kSuccess);
}

std::size_t getBatteryLevel(const Command& vCommand, Reply& vReply) {
    Layout::GetBatteryLevel::kMillivolts.put(vReply.body(), vCommand.state.batteryMillivolts);
    return vReply.status(kSuccess);
}

std::size_t keepAlive(const Command& vCommand, Reply& vReply) {
    vCommand.state.lastKeepAlive = vCommand.now;
    Layout::KeepAlive::kSleepLimit.put(vReply.body(), vCommand.state.sleepLimitMs);
    return vReply.status(kSuccess);
}

std::size_t versions(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::Versions;
    // Protocol 1.124, as firmware 1.29 reports it.
    Fields::kProtocolMinor.put(vReply.body(), 0x7C);
    Fields::kProtocolMajor.put(vReply.body(), 0x01);
    Fields::kFirmwareMinor.put(vReply.body(), vCommand.state.firmwareMinor);
    Fields::kFirmwareMajor.put(vReply.body(), vCommand.state.firmwareMajor);
    return vReply.status(kSuccess);
}

std::size_t setBrickName(const Command& vCommand, Reply& vReply) {
    namespace Request = Layout::SetBrickName;
    const char* lField = reinterpret_cast<const char*>(vCommand.body() + Request::kName);
    vCommand.state.name.assign(lField, ::strnlen(lField, Request::kNameLength));
    return vReply.status(kSuccess);
}

std::size_t getDeviceInfo(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::GetDeviceInfo;
    const BrickState& lState = vCommand.state;
    std::uint8_t* lBody = vReply.body();
    std::copy_n(lState.name.begin(), std::min(lState.name.size(), Fields::kNameLength),
                lBody + Fields::kName);
    std::copy(lState.bluetoothAddress.begin(), lState.bluetoothAddress.end(),
              lBody + Fields::kAddress);
    // The signal strength stays 0: firmware 1.29 always reports it so.
    Fields::kFreeFlash.put(lBody, lState.flash.freeBytes());
    return vReply.status(kSuccess);
}

std::size_t getBluetoothAddress(const Command& vCommand, Reply& vReply) {
    std::copy(vCommand.state.bluetoothAddress.begin(), vCommand.state.bluetoothAddress.end(),
              vReply.body() + Layout::GetBluetoothAddress::kAddress);
    return vReply.status(kSuccess);
}

// No program the virtual brick runs fills the poll buffers, so they are always empty:
// buffer 0 is the USB poll buffer, any other number the high-speed port's.
std::size_t pollCommandLength(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::Poll;
    Fields::kReplyBuffer.put(vReply.body(), Fields::kBuffer.get(vCommand.body()));
    return vReply.status(kSuccess);
}

// The reply carries as many bytes as were asked for, zeros past what waited; a count the
// link cannot carry is refused. Over Bluetooth the firmware keeps room for the two length
// bytes as well, although they are not part of the reply.
std::size_t pollCommand(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::Poll;
    const std::size_t lAsked = Fields::kCount.get(vCommand.body());
    const std::size_t lHead = 1 + Fields::kData;
    const std::size_t lRoom =
        bufferSize(vCommand.state.channel) - (vCommand.state.channel == Channel::Bluetooth ? 2 : 0);
    Fields::kReplyBuffer.put(vReply.body(), Fields::kBuffer.get(vCommand.body()));
    if (lAsked > lRoom - lHead) {
        return vReply.status(kUndefinedError);
    }
    vReply.resize(lHead + lAsked);
    return vReply.status(kSuccess);
}

// The virtual brick has no firmware to download and no Bluetooth settings to reset: it
// answers both as a brick does over Bluetooth, where the firmware refuses them.
std::size_t boot(const Command& /*vCommand*/, Reply& vReply) {
    return vReply.status(kUndefinedError);
}

std::size_t bluetoothFactoryReset(const Command& /*vCommand*/, Reply& vReply) {
    return vReply.status(kUndefinedError);
}

std::size_t deleteUserFlash(const Command& vCommand, Reply& vReply) {
    vCommand.state.flash.eraseAll();
    return vReply.status(kSuccess);
}

} // namespace Sim::Handlers
