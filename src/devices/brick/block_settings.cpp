// The brick's settings (volume, sleep time-out, Bluetooth power), its data log, its Bluetooth
// tables and the reset-count update.
#include <ostrel/block.h>

#include "devices/brick/brick_request.h"
#include "protocol/bytes.h"
#include "protocol/cp1252.h"
#include <ostrel/opcodes.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace Ostrel {
namespace {

// Offsets in the reply buffers (the reply less its 0x02).
constexpr std::size_t kValue = 2;
constexpr std::size_t kDeviceType = 2;
constexpr std::size_t kDeviceName = 3;
constexpr std::size_t kDeviceNameField = 17;
constexpr std::size_t kDatalogSize = 2;
constexpr std::size_t kDatalogData = 3;
constexpr int kMostVolume = 4;
constexpr int kMinute = 60 * 1000;
constexpr int kMostMinutes = 255;
constexpr int kOutputs = 3;
// What the brick answers while its Bluetooth chip switches: under way, no error.
constexpr std::uint8_t kInProgress = 0x01;

// GET PROPERTY: the value's bytes, little-endian, or nullopt.
template <std::size_t N>
std::optional<std::uint32_t> getProperty(Comm::SerialCommunication& vCommunication,
                                         std::uint8_t vLabel) {
    const std::array<std::uint8_t, 2> lBody{Op::kGetProperty, vLabel};
    auto lReply = Bytes::preparedReply<N>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    std::uint32_t lValue = 0;
    for (std::size_t lByte = N; lByte > kValue; --lByte) {
        lValue = lValue << 8 | lReply[lByte - 1];
    }
    return lValue;
}

bool setProperty(Comm::SerialCommunication& vCommunication, std::uint8_t vLabel,
                 std::uint32_t vValue, std::size_t vBytes) {
    std::array<std::uint8_t, 6> lBody{Op::kSetProperty, vLabel};
    for (std::size_t lByte = 0; lByte < vBytes; ++lByte) {
        lBody[2 + lByte] = static_cast<std::uint8_t>(vValue >> (8 * lByte));
    }
    std::array<std::uint8_t, Op::kStatusReply> lReply{};
    vCommunication.sendDirectCommand(1, lBody.data(), static_cast<std::int32_t>(2 + vBytes),
                                     lReply.data(), lReply.size());
    return vCommunication.lastOutcome().ok();
}

int tableSize(Comm::SerialCommunication& vCommunication, std::uint8_t vOpcode) {
    const std::array<std::uint8_t, 1> lBody{vOpcode};
    auto lReply = Bytes::preparedReply<Op::kCountReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return vCommunication.lastOutcome().ok() ? lReply[kValue] : -1;
}

std::optional<BluetoothDevice> tableEntry(Comm::SerialCommunication& vCommunication,
                                          std::uint8_t vOpcode, int vIndex) {
    if (vIndex < 0 || vIndex > UCHAR_MAX) {
        Request::refuse(vCommunication, "entry " + std::to_string(vIndex) + " is not 0 to 255");
        return std::nullopt;
    }
    const std::array<std::uint8_t, 2> lBody{vOpcode, static_cast<std::uint8_t>(vIndex)};
    auto lReply = Bytes::preparedReply<Op::kBtNameReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    BluetoothDevice lDevice;
    lDevice.deviceType = lReply[kDeviceType];
    const char* lName = reinterpret_cast<const char*>(&lReply[kDeviceName]);
    lDevice.name = cp1252ToUtf8(std::string(lName, ::strnlen(lName, kDeviceNameField)));
    return lDevice;
}

} // namespace

int Block::getVolume() {
    const auto lVolume = getProperty<Op::kPropertyByteReply>(*lCommunication, Op::kPropertyVolume);
    return lVolume ? static_cast<int>(*lVolume) : -1;
}

bool Block::setVolume(int vVolume) {
    if (vVolume < 0) {
        return Request::refuse(*lCommunication,
                               "volume " + std::to_string(vVolume) + " is not 0 to 4");
    }
    return setProperty(*lCommunication, Op::kPropertyVolume,
                       static_cast<std::uint32_t>(std::min(vVolume, kMostVolume)), 1);
}

int Block::getSleepTimeout() {
    const auto lTimeout =
        getProperty<Op::kPropertyLongReply>(*lCommunication, Op::kPropertySleepTimeout);
    return lTimeout ? static_cast<int>(std::min<std::uint32_t>(*lTimeout, INT_MAX)) : -1;
}

bool Block::setSleepTimeout(int vMilliseconds) {
    if (vMilliseconds != 0 && (vMilliseconds < kMinute || vMilliseconds / kMinute > kMostMinutes)) {
        return Request::refuse(*lCommunication, "a sleep time-out of " +
                                                    std::to_string(vMilliseconds) +
                                                    " ms is not 0 (never) or 1 to 255 minutes");
    }
    return setProperty(*lCommunication, Op::kPropertySleepTimeout,
                       static_cast<std::uint32_t>(vMilliseconds), 4);
}

int Block::getBluetoothPower() {
    const auto lOn = getProperty<Op::kPropertyByteReply>(*lCommunication, Op::kPropertyBluetooth);
    return lOn ? (*lOn != 0 ? 1 : 0) : -1;
}

bool Block::setBluetoothPower(bool vOn) {
    if (setProperty(*lCommunication, Op::kPropertyBluetooth, vOn ? 1 : 0, 1)) {
        return true;
    }
    const Comm::Outcome& lOutcome = lCommunication->lastOutcome();
    return lOutcome.code == Comm::OutcomeCode::BrickStatus && lOutcome.brickStatus == kInProgress;
}

bool Block::updateResetCount(int vMotorPort) {
    if (vMotorPort < 0 || vMotorPort >= kOutputs) {
        return Request::refuse(*lCommunication,
                               "output " + std::to_string(vMotorPort) + " is not 0 to 2");
    }
    const std::array<std::uint8_t, 2> lBody{Op::kUpdateResetCount,
                                            static_cast<std::uint8_t>(vMotorPort)};
    std::array<std::uint8_t, Op::kStatusReply> lReply{};
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return lCommunication->lastOutcome().ok();
}

int Block::getContactCount() { return tableSize(*lCommunication, Op::kBtGetContactCount); }

int Block::getConnectionCount() { return tableSize(*lCommunication, Op::kBtGetConnectionCount); }

std::optional<BluetoothDevice> Block::getContact(int vIndex) {
    return tableEntry(*lCommunication, Op::kBtGetContactName, vIndex);
}

std::optional<BluetoothDevice> Block::getConnection(int vIndex) {
    return tableEntry(*lCommunication, Op::kBtGetConnectionName, vIndex);
}

bool Block::readDatalog(DatalogEntry& vEntry, bool vRemove) {
    const std::array<std::uint8_t, 2> lBody{Op::kDatalogRead,
                                            static_cast<std::uint8_t>(vRemove ? 1 : 0)};
    std::array<std::uint8_t, Op::kDatalogReadReply> lReply{};
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!lCommunication->lastOutcome().ok()) {
        return false;
    }
    vEntry.size = std::min<std::size_t>(lReply[kDatalogSize], DatalogEntry::kCapacity);
    std::copy_n(&lReply[kDatalogData], vEntry.size, vEntry.bytes.begin());
    std::fill(vEntry.bytes.begin() + static_cast<std::ptrdiff_t>(vEntry.size), vEntry.bytes.end(),
              0);
    return true;
}

} // namespace Ostrel
