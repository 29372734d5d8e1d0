/*
 * Takes single readings from a sensor by the route its type needs. Touch, sound, light and colour
 * values come from the brick's input-port state, while the ultrasonic distance is fetched from the
 * sensor itself over I2C. The sonar switches write to that same I2C device, and every public
 * method checks for a transport before sending.
 */
#include <ostrel/opcodes.h>
#include <ostrel/sensor.h>

#include "protocol/bytes.h"
#include "protocol/i2c_transaction.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace Ostrel {
namespace {

constexpr std::uint8_t kUltrasonicAddress = 0x02;
constexpr std::uint8_t kUltrasonicCommandRegister = 0x41;
constexpr std::uint8_t kUltrasonicDistanceRegister = 0x42;
constexpr std::uint8_t kSonarOff = 0x00;
constexpr std::uint8_t kSonarContinuous = 0x02;

// The reply buffer of GETINPUTVALUES; untouched (all 0x01) when the brick does not answer.
std::array<std::uint8_t, Op::kGetInputValuesReply>
askInputValues(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::array<std::uint8_t, 2> lBody{Op::kGetInputValues, Bytes::low8(vPort)};
    auto lReply = Bytes::preparedReply<Op::kGetInputValuesReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return lReply;
}

// One LSWRITE that nothing waits on: the sensor takes the command whenever the bus carries it.
void sendSonarCommand(Comm::SerialCommunication& vCommunication, int vPort, std::uint8_t vCommand) {
    namespace Request = Layout::LsWrite;
    // Three bytes out (address, register, value), none back.
    const std::uint8_t lWrite[] = {kUltrasonicAddress, kUltrasonicCommandRegister, vCommand};
    // Sized as the LSWRITE header up to kData plus the three bytes for the sensor. Only the opcode
    // is set here; the puts and the copy fill in the rest.
    std::array<std::uint8_t, Request::kData + sizeof lWrite> lBody{Op::kLsWrite};
    Request::kPort.put(lBody.data(), vPort);
    Request::kWriteLength.put(lBody.data(), sizeof lWrite);
    // A read length of 0 tells the brick to expect nothing back from the sensor, so no LSREAD has
    // to follow.
    Request::kReadLength.put(lBody.data(), 0);
    std::copy(std::begin(lWrite), std::end(lWrite), lBody.begin() + Request::kData);
    auto lReply = Bytes::preparedReply<Op::kLsWriteReply>();
    vCommunication.sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
}

// The latest distance in cm: the sensor's first measurement register, read in a transfer of
// its own.
int readDistance(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::uint8_t lAskDistance[] = {kUltrasonicAddress, kUltrasonicDistanceRegister};
    // One byte holds 0 to 255, so the -1 for a failed transfer can never be mistaken for a
    // distance. Sensor::readingOf depends on this when it takes a negative value as no reading.
    std::uint8_t lDistance = 0;
    if (!I2c::transact(vCommunication, vPort, lAskDistance, sizeof lAskDistance, &lDistance, 1)) {
        return -1;
    }
    return lDistance;
}

} // namespace

// Sends at most one kind of request, chosen by the stored type. The port must already be set to
// that type on the brick, because nothing here configures it.
int Sensor::getValue() {
    if (!lCommunication) {
        return -1;
    }
    switch (lSensorType) {
    case SensorType::kTouch:
        // Indexes the buffer directly to take just the low byte of the scaled field, matching the
        // & 0xFF in Sensor::readingOf.
        return askInputValues(*lCommunication, lPort)[Layout::GetInputValues::kScaled.at];
    case SensorType::kSoundDb:
    case SensorType::kSoundDba:
    case SensorType::kLightActive:
    case SensorType::kLightInactive:
    case SensorType::kColorFull:
    case SensorType::kColorRed:
    case SensorType::kColorGreen:
    case SensorType::kColorBlue:
    case SensorType::kColorNone:
        // These types need the whole field: a scaled value of 300 (0x012C) would shrink to 44 if
        // only its low byte were taken.
        return Layout::GetInputValues::kScaled.get(askInputValues(*lCommunication, lPort).data());
    case SensorType::kUltrasonic: return readDistance(*lCommunication, lPort);
    // A type without a case gives -1 with nothing sent.
    default: return -1;
    }
}

// Returns the bytes-ready field of the LSGETSTATUS reply, or -1 without a transport.
int Sensor::LSGetStatus() {
    if (!lCommunication) {
        return -1;
    }
    const std::array<std::uint8_t, 2> lBody{Op::kLsGetStatus, Bytes::low8(lPort)};
    auto lReply = Bytes::preparedReply<Op::kLsGetStatusReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return Layout::LsGetStatus::kBytesReady.get(lReply.data());
}

// Writes 0x02 to command register 0x41. The stored type is not consulted, so the caller must know
// that an ultrasonic sensor is on the port; without a transport the call does nothing.
void Sensor::enableSonar() {
    if (lCommunication) {
        sendSonarCommand(*lCommunication, lPort, kSonarContinuous);
    }
}

// Leaves lSensorType alone, so getValue still asks the sensor for a distance afterwards.
void Sensor::disableSonar() {
    if (lCommunication) {
        sendSonarCommand(*lCommunication, lPort, kSonarOff);
    }
}

} // namespace Ostrel
