#include <ostrel/sensor.h>

#include "../link/bytes.h"
#include "../link/opcodes.h"

#include <array>

namespace Ostrel {
namespace {

constexpr std::size_t kScaledValueOffset = 11;
constexpr std::size_t kBytesReadyOffset = 2;
constexpr std::size_t kReadCountOffset = 2;
constexpr std::size_t kMaxReadCount = Op::kLsReadReply - kReadCountOffset - 1;

constexpr std::uint8_t kUltrasonicAddress = 0x02;
constexpr std::uint8_t kUltrasonicCommandRegister = 0x41;
constexpr std::uint8_t kUltrasonicDistanceRegister = 0x42;
constexpr std::uint8_t kSonarOff = 0x00;
constexpr std::uint8_t kSonarContinuous = 0x02;

// The reply buffer of GETINPUTVALUES; untouched (all 0x01) when the brick does not answer.
std::array<std::uint8_t, Op::kGetInputValuesReply>
getInputValues(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::array<std::uint8_t, 2> lBody{Op::kGetInputValues, Bytes::low8(vPort)};
    auto lReply = Bytes::preparedReply<Op::kGetInputValuesReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return lReply;
}

template <std::size_t N>
void lsWrite(Comm::SerialCommunication& vCommunication, const std::array<std::uint8_t, N>& vBody) {
    auto lReply = Bytes::preparedReply<Op::kLsWriteReply>();
    vCommunication.sendDirectCommand(1, vBody.data(), vBody.size(), lReply.data(), lReply.size());
}

void sendSonarCommand(Comm::SerialCommunication& vCommunication, int vPort, std::uint8_t vCommand) {
    // Three bytes out (address, register, value), none back.
    const std::array<std::uint8_t, 7> lBody{
        Op::kLsWrite,       Bytes::low8(vPort),         3,       0,
        kUltrasonicAddress, kUltrasonicCommandRegister, vCommand};
    lsWrite(vCommunication, lBody);
}

// LSREAD hands over every byte waiting, oldest first, so the newest reading is the last one.
int readNewestByte(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::array<std::uint8_t, 2> lBody{Op::kLsRead, Bytes::low8(vPort)};
    auto lReply = Bytes::preparedReply<Op::kLsReadReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    const std::size_t lCount = lReply[kReadCountOffset];
    if (lCount == 0 || lCount > kMaxReadCount) {
        return -1;
    }
    return lReply[kReadCountOffset + lCount];
}

} // namespace

int Sensor::getValue() {
    if (!lCommunication) {
        return -1;
    }
    switch (lSensorType) {
    case SensorType::kTouch: return getInputValues(*lCommunication, lPort)[kScaledValueOffset];
    case SensorType::kSoundDb:
    case SensorType::kSoundDba:
    case SensorType::kLightActive:
    case SensorType::kLightInactive:
    case SensorType::kColorFull:
    case SensorType::kColorRed:
    case SensorType::kColorGreen:
    case SensorType::kColorBlue:
    case SensorType::kColorNone:
        return Bytes::s16(&getInputValues(*lCommunication, lPort)[kScaledValueOffset]);
    case SensorType::kUltrasonic: return readUltrasonic();
    default: return -1;
    }
}

int Sensor::LSGetStatus() {
    if (!lCommunication) {
        return -1;
    }
    const std::array<std::uint8_t, 2> lBody{Op::kLsGetStatus, Bytes::low8(lPort)};
    auto lReply = Bytes::preparedReply<Op::kLsGetStatusReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return lReply[kBytesReadyOffset];
}

void Sensor::enableSonar() {
    if (lCommunication) {
        sendSonarCommand(*lCommunication, lPort, kSonarContinuous);
    }
}

void Sensor::disableSonar() {
    if (lCommunication) {
        sendSonarCommand(*lCommunication, lPort, kSonarOff);
    }
}

int Sensor::readUltrasonic() {
    // Two bytes out (address, register), one back: the latest distance.
    const std::array<std::uint8_t, 6> lAskDistance{
        Op::kLsWrite, Bytes::low8(lPort), 2, 1, kUltrasonicAddress, kUltrasonicDistanceRegister};
    // The brick accepts LSWRITE only on an idle port, so repeating it while a transfer is
    // pending does no harm; the bound keeps a sensor that never answers from hanging the caller.
    for (int lPass = 0; lPass < kUltrasonicPollPasses; ++lPass) {
        lsWrite(*lCommunication, lAskDistance);
        if (LSGetStatus() >= 1) {
            return readNewestByte(*lCommunication, lPort);
        }
    }
    return -1;
}

} // namespace Ostrel
