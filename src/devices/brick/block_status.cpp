// The brick's own state: staying awake, its clock, versions, device information and the poll buffers.
#include <ostrel/block.h>
#include <ostrel/opcodes.h>

#include "protocol/bytes.h"
#include "protocol/cp1252.h"
#include "protocol/module_maps.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace Ostrel {
namespace {

namespace Poll = Layout::Poll;
constexpr int kTickBytes = 4;
// The room left for data in a full poll reply once the head in front of it is taken off.
constexpr int kMaxPollData = Op::kPollCommandReply - static_cast<int>(Poll::kData);

} // namespace

// Returns the sleep limit from the brick's reply, or -1 when the request failed. A limit above
// INT_MAX is capped so that it cannot come out negative and look like that failure.
int Block::keepAlive() {
    const std::array<std::uint8_t, 1> lBody{Op::kKeepAlive};
    auto lReply = Bytes::preparedReply<Op::kKeepAliveReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!lCommunication->lastOutcome().ok()) {
        return -1;
    }
    return static_cast<int>(
        std::min<std::uint32_t>(Layout::KeepAlive::kSleepLimit.get(lReply.data()), INT_MAX));
}

std::optional<std::uint32_t> Block::getTick() {
    std::array<std::uint8_t, kTickBytes> lTick{};
    // The tick is a field of the command module's IO map, so it is read like any other map range;
    // fewer than four bytes would leave part of the number at zero and is treated as no answer.
    if (modules().readIoMap(ModuleMaps::Command::kModule, ModuleMaps::Command::kTick, lTick.data(),
                            kTickBytes) != kTickBytes) {
        return std::nullopt;
    }
    return Bytes::u32(lTick.data());
}

std::optional<Versions> Block::getVersions() {
    const std::array<std::uint8_t, 1> lBody{Op::kVersions};
    std::array<std::uint8_t, Op::kVersionsReply> lReply{};
    // System commands return their own success flag, unlike the direct commands, whose result has
    // to be taken from lastOutcome().
    if (!lCommunication->sendSystemCommand(1, lBody.data(), lBody.size(), lReply.data(),
                                           lReply.size())) {
        return std::nullopt;
    }
    Versions lVersions;
    lVersions.protocolMinor = Layout::Versions::kProtocolMinor.get(lReply.data());
    lVersions.protocolMajor = Layout::Versions::kProtocolMajor.get(lReply.data());
    lVersions.firmwareMinor = Layout::Versions::kFirmwareMinor.get(lReply.data());
    lVersions.firmwareMajor = Layout::Versions::kFirmwareMajor.get(lReply.data());
    return lVersions;
}

std::optional<DeviceInfo> Block::getDeviceInfo() {
    const std::array<std::uint8_t, 1> lBody{Op::kGetDeviceInfo};
    std::array<std::uint8_t, Op::kGetDeviceInfoReply> lReply{};
    if (!lCommunication->sendSystemCommand(1, lBody.data(), lBody.size(), lReply.data(),
                                           lReply.size())) {
        return std::nullopt;
    }
    namespace Reply = Layout::GetDeviceInfo;
    DeviceInfo lInfo;
    // A 15-character name fills its field without a NUL.
    const char* lName = reinterpret_cast<const char*>(&lReply[Reply::kName]);
    lInfo.name = cp1252ToUtf8(std::string(lName, ::strnlen(lName, Reply::kNameLength)));
    // The address is copied as raw bytes in the order of the reply, and the destination array's
    // size decides how many are taken.
    std::copy_n(&lReply[Reply::kAddress], lInfo.bluetoothAddress.size(),
                lInfo.bluetoothAddress.begin());
    lInfo.signalStrength = Reply::kSignalStrength.get(lReply.data());
    lInfo.freeFlash = Reply::kFreeFlash.get(lReply.data());
    return lInfo;
}

// A result of 0 means that the buffer has nothing waiting, while -1 means that the request failed.
int Block::pollCommandLength(PollBuffer vBuffer) {
    std::array<std::uint8_t, Poll::kBuffer.at + 1> lBody{Op::kPollCommandLength};
    Poll::kBuffer.put(lBody.data(), static_cast<std::int64_t>(vBuffer));
    std::array<std::uint8_t, Op::kPollCommandLengthReply> lReply{};
    if (!lCommunication->sendSystemCommand(1, lBody.data(), lBody.size(), lReply.data(),
                                           lReply.size())) {
        return -1;
    }
    return Poll::kReplyCount.get(lReply.data());
}

int Block::pollCommand(PollBuffer vBuffer, std::uint8_t* vData, int vCapacity) {
    // A negative capacity becomes 0, and a large one is cut to what a single reply can hold. A
    // caller who wants more has to call again.
    const int lWanted = std::clamp(vCapacity, 0, kMaxPollData);
    std::array<std::uint8_t, Poll::kCount.at + 1> lBody{Op::kPollCommand};
    Poll::kBuffer.put(lBody.data(), static_cast<std::int64_t>(vBuffer));
    Poll::kCount.put(lBody.data(), lWanted);
    std::array<std::uint8_t, Op::kPollCommandReply> lReply{};
    // The reply carries as many bytes as the buffer held, not as many as were asked for.
    std::int32_t lReceived = 0;
    // The null test stands first so that nothing is sent when there is nowhere to put the data.
    // The last test rejects a reply too short to contain its whole head, whose count could not be
    // relied on.
    if (vData == nullptr ||
        !lCommunication->sendSystemCommand(1, lBody.data(), lBody.size(), lReply.data(),
                                           lReply.size(), &lReceived) ||
        lReceived < static_cast<std::int32_t>(Poll::kData)) {
        return -1;
    }
    // Three limits apply: the count the brick states, the room the caller offered, and the data
    // bytes that really arrived. With a stated count of 12, a capacity of 20 and 10 data bytes
    // received, 10 are copied and returned.
    const int lTaken = std::min({static_cast<int>(Poll::kReplyCount.get(lReply.data())), lWanted,
                                 lReceived - static_cast<int>(Poll::kData)});
    std::copy_n(&lReply[Poll::kData], lTaken, vData);
    return lTaken;
}

BrickFiles Block::files() const { return BrickFiles(lCommunication); }

// Each call builds a new object around a copy of the shared pointer, so the result keeps the link
// alive by itself and can be used as a temporary.
BrickModules Block::modules() const { return BrickModules(lCommunication); }

} // namespace Ostrel
