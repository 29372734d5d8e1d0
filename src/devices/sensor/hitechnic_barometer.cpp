#include <ostrel/hitechnic_barometer.h>

#include "protocol/bytes.h"

#include <cmath>

namespace Ostrel {
namespace {

// Pressure in thousandths of an inch of mercury, then temperature in tenths of a degree
// Celsius, each 16 bits high byte first.
constexpr std::uint8_t kPressure = 0x42;
constexpr double kPascalsPerInch = 3386.389;

} // namespace

HiTechnicBarometer::HiTechnicBarometer(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                       int vPort)
    : I2cKindSensor(std::move(vCommunication), vPort, 0x02, "HiTechnc|HITECHNC", "Barometr",
                    "HiTechnic Barometer") {}

std::optional<AirReading> HiTechnicBarometer::getAir() {
    std::uint8_t lBytes[4] = {};
    if (!readConfirmed(kPressure, lBytes, sizeof lBytes)) {
        return std::nullopt;
    }
    const double lInches = Bytes::u16be(lBytes) / 1000.0;
    return AirReading{lInches, lInches * kPascalsPerInch / 100, Bytes::s16be(lBytes + 2) / 10.0};
}

bool HiTechnicBarometer::readValues(SensorValues& vValues) {
    const auto lAir = getAir();
    if (!lAir) {
        return false;
    }
    vValues.push(static_cast<int>(std::lround(lAir->hectopascals * 100)));
    vValues.push(static_cast<int>(std::lround(lAir->celsius * 10)));
    return true;
}

} // namespace Ostrel
