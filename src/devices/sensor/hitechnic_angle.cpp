/*
 * Reads a HiTechnic angle sensor's register block and sends it one-byte commands. readValues()
 * pushes the angle, the total and the rpm in that order, and getAngle() takes them by position, so
 * the two must change together.
 */
#include <ostrel/hitechnic_angle.h>

#include "protocol/bytes.h"

namespace Ostrel {
namespace {

constexpr std::uint8_t kCommand = 0x41;
constexpr std::uint8_t kResetTotal = 'R';
constexpr std::uint8_t kCalibrate = 'C';
// Angle / 2, its odd degree, the total (4 bytes), the rpm (2 bytes), high bytes first.
constexpr std::uint8_t kAngle = 0x42;
constexpr std::size_t kReading = 8;

} // namespace

HiTechnicAngle::HiTechnicAngle(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort)
    : I2cKindSensor(std::move(vCommunication), vPort, 0x02, "HiTechnc|HITECHNC", "AnglSnsr",
                    "HiTechnic Angle sensor") {}

std::optional<ShaftAngle> HiTechnicAngle::getAngle() {
    SensorValues lValues;
    if (!read(lValues)) {
        return std::nullopt;
    }
    return ShaftAngle{lValues.value[0], lValues.value[1], lValues.value[2]};
}

bool HiTechnicAngle::resetTotal() { return writeConfirmed(kCommand, kResetTotal); }

bool HiTechnicAngle::calibrate() { return writeConfirmed(kCommand, kCalibrate); }

bool HiTechnicAngle::readValues(SensorValues& vValues) {
    std::uint8_t lBytes[kReading] = {};
    if (!readConfirmed(kAngle, lBytes, sizeof lBytes)) {
        return false;
    }
    // The first byte counts steps of two degrees and the low bit of the second adds the odd one:
    // 90 and 1 give 181.
    vValues.push(2 * lBytes[0] + (lBytes[1] & 0x01));
    vValues.push(Bytes::s32be(lBytes + 2));
    vValues.push(Bytes::s16be(lBytes + 6));
    return true;
}

} // namespace Ostrel
