#include <ostrel/mindsensors_distance.h>

#include "protocol/bytes.h"

namespace Ostrel {
namespace {

constexpr std::uint8_t kCommand = 0x41;
// Distance in mm and voltage in mV, 16 bits low byte first, then (at 0x50) the module type.
constexpr std::uint8_t kDistance = 0x42;
constexpr std::size_t kReading = 0x50 - kDistance + 1;

} // namespace

MindsensorsDistance::MindsensorsDistance(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                         int vPort)
    : I2cKindSensor(std::move(vCommunication), vPort, 0x02, "mndsnsrs", "DIST",
                    "Mindsensors DIST-Nx") {}

std::optional<SharpReading> MindsensorsDistance::getDistance() {
    SensorValues lValues;
    if (!read(lValues)) {
        return std::nullopt;
    }
    return SharpReading{lValues.value[0], lValues.value[1], lValues.value[2]};
}

bool MindsensorsDistance::setModule(int vModule) {
    // The module is chosen by its number as a character.
    return vModule >= 1 && vModule <= 5 &&
           writeConfirmed(kCommand, static_cast<std::uint8_t>('0' + vModule));
}

bool MindsensorsDistance::readValues(SensorValues& vValues) {
    std::uint8_t lBytes[kReading] = {};
    if (!readConfirmed(kDistance, lBytes, sizeof lBytes)) {
        return false;
    }
    vValues.push(static_cast<int>(Bytes::u16(&lBytes[0])));
    vValues.push(static_cast<int>(Bytes::u16(&lBytes[2])));
    vValues.push(lBytes[kReading - 1]);
    return true;
}

} // namespace Ostrel
