#include <ostrel/block.h>
#include <ostrel/opcodes.h>

#include "protocol/bytes.h"
#include "protocol/cp1252.h"
#include "protocol/telegram_layouts.h"

#include <array>
#include <cstring>

namespace Ostrel {
namespace {

constexpr std::size_t kNameBufferSize = 255;

// Splits a value into the two bytes PLAYTONE takes. The division truncates toward zero, so a
// negative value keeps its sign in the remainder; for 0 to 65535 this is plain little-endian.
void putToneField(std::uint8_t* vBytes, int vValue) {
    vBytes[0] = Bytes::low8(vValue % 256);
    vBytes[1] = Bytes::low8(vValue / 256);
}

} // namespace

Block::Block() : Block(std::make_shared<Comm::SerialCommunication>()) {}

Block::Block(std::shared_ptr<Comm::SerialCommunication> vCommunication)
    : lCommunication(vCommunication ? std::move(vCommunication)
                                    : std::make_shared<Comm::SerialCommunication>()) {}

Block::~Block() {
    // The maps go first, then the Block's share of the transport: devices the caller still
    // holds keep the transport alive and can go on sending through it.
    lSensorMap.clear();
    lMotorMap.clear();
    lCommunication.reset();
}

bool Block::connect() { return lCommunication->open(); }

bool Block::connectBluetooth() { return lCommunication->openBT(); }

bool Block::connectBluetooth(const std::string& vName) {
    const std::string lName = utf8ToCp1252(vName);
    return lCommunication->openBT(lName.c_str());
}

int Block::disconnect() {
    lCommunication->close();
    return 1;
}

int Block::playTone(int vFrequency, int vDuration) {
    std::array<std::uint8_t, 5> lBody{Op::kPlayTone};
    putToneField(&lBody[1], vFrequency);
    putToneField(&lBody[3], vDuration);
    lCommunication->sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
    return 1;
}

int Block::stopTone() {
    const std::array<std::uint8_t, 1> lBody{Op::kStopSoundPlayback};
    lCommunication->sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
    return 1;
}

int Block::getBatteryLevel() {
    const std::array<std::uint8_t, 1> lBody{Op::kGetBatteryLevel};
    auto lReply = Bytes::preparedReply<Op::kGetBatteryLevelReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return Layout::GetBatteryLevel::kMillivolts.get(lReply.data());
}

void Block::getName(std::string& vName) {
    // Zeroed so that a transport that writes nothing yields an empty name.
    std::array<char, kNameBufferSize> lBuffer{};
    lCommunication->getName(lBuffer.data());
    const std::size_t lLength = ::strnlen(lBuffer.data(), lBuffer.size());
    vName = cp1252ToUtf8(std::string(lBuffer.data(), lLength));
}

void Block::setName(const std::string& vName) {
    const std::string lName = utf8ToCp1252(vName);
    lCommunication->setName(lName.c_str());
}

std::shared_ptr<Comm::SerialCommunication> Block::getCommunication() const {
    return lCommunication;
}

} // namespace Ostrel
