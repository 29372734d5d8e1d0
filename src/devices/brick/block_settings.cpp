// The brick's settings (volume, sleep time-out, Bluetooth power), its data log, its Bluetooth
// tables and the reset-count update.
#include <ostrel/block.h>

#include "devices/brick/brick_request.h"
#include "protocol/bytes.h"
#include "protocol/cp1252.h"
#include "protocol/telegram_layouts.h"
#include <ostrel/opcodes.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace Ostrel {
namespace {

// Louder requests are lowered to this value, while negative ones are refused.
constexpr int kMostVolume = 4;
constexpr int kMinute = 60 * 1000;
// In milliseconds this is 255 * 60,000 = 15,300,000, which fits an int.
constexpr int kMostMinutes = 255;
constexpr int kOutputs = 3;
// What the brick answers while its Bluetooth chip switches: under way, no error.
constexpr std::uint8_t kInProgress = 0x01;

namespace Property = Layout::Property;

// The length of a telegram or reply that ends with `vField`.
template <typename T> std::int32_t endOf(Layout::Field<T> vField) {
    // A one-byte field at offset 5 gives 6, and a four-byte field there gives 9. Get and set use
    // this to cut their telegrams to the width of the property's value.
    return static_cast<std::int32_t>(vField.at + sizeof(T));
}

// GET PROPERTY: the value in the reply's `vValue` field (as wide as the label's), or nullopt.
template <typename T>
std::optional<std::uint32_t> getProperty(Comm::SerialCommunication& vCommunication,
                                         std::uint8_t vLabel, Layout::Field<T> vValue) {
    std::array<std::uint8_t, Property::kLabel.at + 1> lBody{Op::kGetProperty};
    Property::kLabel.put(lBody.data(), vLabel);
    // The buffer has room for the long reply, but the send below asks for just the bytes up to the
    // end of vValue, so byte and long properties share this code.
    auto lReply = Bytes::preparedReply<Op::kPropertyLongReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), endOf(vValue));
    if (!vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    return vValue.get(lReply.data());
}

// The caller picks vField to match the label's width. The body is sized for a four-byte value, and
// sending endOf(vField) bytes leaves the unused tail out for a byte property.
template <typename T>
bool setProperty(Comm::SerialCommunication& vCommunication, std::uint8_t vLabel,
                 Layout::Field<T> vField, std::uint32_t vValue) {
    std::array<std::uint8_t, Property::kLongValue.at + 4> lBody{Op::kSetProperty};
    Property::kLabel.put(lBody.data(), vLabel);
    vField.put(lBody.data(), vValue);
    std::array<std::uint8_t, Op::kStatusReply> lReply{};
    vCommunication.sendDirectCommand(1, lBody.data(), endOf(vField), lReply.data(), lReply.size());
    return vCommunication.lastOutcome().ok();
}

// The result -1 means the brick could not be asked, which keeps a failure apart from an empty
// table's 0.
int tableSize(Comm::SerialCommunication& vCommunication, std::uint8_t vOpcode) {
    const std::array<std::uint8_t, 1> lBody{vOpcode};
    auto lReply = Bytes::preparedReply<Op::kCountReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return vCommunication.lastOutcome().ok() ? Layout::BluetoothTable::kCount.get(lReply.data())
                                             : -1;
}

std::optional<BluetoothDevice> tableEntry(Comm::SerialCommunication& vCommunication,
                                          std::uint8_t vOpcode, int vIndex) {
    // The index travels in a single byte, so a value such as 256 could not be carried and is
    // refused before anything is sent.
    if (vIndex < 0 || vIndex > UCHAR_MAX) {
        Request::refuse(vCommunication, "entry " + std::to_string(vIndex) + " is not 0 to 255");
        return std::nullopt;
    }
    namespace Entry = Layout::BluetoothTable;
    std::array<std::uint8_t, Entry::kIndex.at + 1> lBody{vOpcode};
    Entry::kIndex.put(lBody.data(), vIndex);
    auto lReply = Bytes::preparedReply<Op::kBtNameReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!vCommunication.lastOutcome().ok()) {
        return std::nullopt;
    }
    BluetoothDevice lDevice;
    lDevice.deviceType = Entry::kDeviceClass.get(lReply.data());
    const char* lName = reinterpret_cast<const char*>(&lReply[Entry::kName]);
    // The length is bounded by the field, so a name that fills it without a NUL is still read
    // correctly. The conversion can make the result longer in bytes than the field, since UTF-8
    // needs two or three bytes for characters outside ASCII.
    lDevice.name = cp1252ToUtf8(std::string(lName, ::strnlen(lName, Entry::kNameLength)));
    return lDevice;
}

} // namespace

int Block::getVolume() {
    const auto lVolume = getProperty(*lCommunication, Op::kPropertyVolume, Property::kByteValue);
    return lVolume ? static_cast<int>(*lVolume) : -1;
}

bool Block::setVolume(int vVolume) {
    // The two ends are handled differently: -1 is refused without a telegram, while 7 is sent as
    // 4.
    if (vVolume < 0) {
        return Request::refuse(*lCommunication,
                               "volume " + std::to_string(vVolume) + " is not 0 to 4");
    }
    return setProperty(*lCommunication, Op::kPropertyVolume, Property::kByteValue,
                       static_cast<std::uint32_t>(std::min(vVolume, kMostVolume)));
}

int Block::getSleepTimeout() {
    const auto lTimeout =
        getProperty(*lCommunication, Op::kPropertySleepTimeout, Property::kLongValue);
    // The brick's value is unsigned and 32 bits wide. Capping it at INT_MAX keeps a huge one from
    // turning negative and being taken for the -1 that reports failure.
    return lTimeout ? static_cast<int>(std::min<std::uint32_t>(*lTimeout, INT_MAX)) : -1;
}

bool Block::setSleepTimeout(int vMilliseconds) {
    // The upper bound is tested by whole minutes: 15,359,999 ms divides to 255 and passes,
    // 15,360,000 ms gives 256 and is refused. At the low end 59,999 ms is refused. Accepted values
    // are sent as given, so 90,000 ms is not rounded to a minute.
    if (vMilliseconds != 0 && (vMilliseconds < kMinute || vMilliseconds / kMinute > kMostMinutes)) {
        return Request::refuse(*lCommunication, "a sleep time-out of " +
                                                    std::to_string(vMilliseconds) +
                                                    " ms is not 0 (never) or 1 to 255 minutes");
    }
    return setProperty(*lCommunication, Op::kPropertySleepTimeout, Property::kLongValue,
                       static_cast<std::uint32_t>(vMilliseconds));
}

int Block::getBluetoothPower() {
    const auto lOn = getProperty(*lCommunication, Op::kPropertyBluetooth, Property::kByteValue);
    // Any non-zero value becomes 1, so callers see three results: 1 for on, 0 for off and -1 for a
    // failed request.
    return lOn ? (*lOn != 0 ? 1 : 0) : -1;
}

bool Block::setBluetoothPower(bool vOn) {
    if (setProperty(*lCommunication, Op::kPropertyBluetooth, Property::kByteValue, vOn ? 1 : 0)) {
        return true;
    }
    // The status byte counts only when the outcome says that it came from the brick, hence the
    // test of the code first. True can therefore mean that the switch has merely begun, and the
    // recorded outcome still shows the in-progress status.
    const Comm::Outcome& lOutcome = lCommunication->lastOutcome();
    return lOutcome.code == Comm::OutcomeCode::BrickStatus && lOutcome.brickStatus == kInProgress;
}

bool Block::updateResetCount(int vMotorPort) {
    // The port is checked here because it goes straight into the telegram; a refusal records its
    // reason and sends nothing.
    if (vMotorPort < 0 || vMotorPort >= kOutputs) {
        return Request::refuse(*lCommunication,
                               "output " + std::to_string(vMotorPort) + " is not 0 to 2");
    }
    std::array<std::uint8_t, Layout::PortRequest::kPort.at + 1> lBody{Op::kUpdateResetCount};
    Layout::PortRequest::kPort.put(lBody.data(), vMotorPort);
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

// On false vEntry is left as it was. On true its size and its whole byte array have been
// rewritten.
bool Block::readDatalog(DatalogEntry& vEntry, bool vRemove) {
    namespace Fields = Layout::DatalogRead;
    std::array<std::uint8_t, Fields::kRemove.at + 1> lBody{Op::kDatalogRead};
    Fields::kRemove.put(lBody.data(), vRemove ? 1 : 0);
    std::array<std::uint8_t, Op::kDatalogReadReply> lReply{};
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    if (!lCommunication->lastOutcome().ok()) {
        return false;
    }
    // The size comes from the brick, so it is capped at the entry's capacity before it is used as
    // a copy length; otherwise a larger count would write past the array.
    vEntry.size = std::min<std::size_t>(Fields::kSize.get(lReply.data()), DatalogEntry::kCapacity);
    std::copy_n(&lReply[Fields::kData], vEntry.size, vEntry.bytes.begin());
    // Callers may pass the same entry again and again. Clearing the tail keeps bytes of a longer
    // earlier record from showing behind a shorter one.
    std::fill(vEntry.bytes.begin() + static_cast<std::ptrdiff_t>(vEntry.size), vEntry.bytes.end(),
              0);
    return true;
}

} // namespace Ostrel
