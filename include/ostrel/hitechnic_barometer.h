#pragma once

#include <ostrel/kind_sensor.h>

#include <optional>

namespace Ostrel {

/// What the Barometer reads: the air pressure and the temperature of the sensor.
struct AirReading {
    double inchesOfMercury = 0;
    double hectopascals = 0;
    double celsius = 0;
};

/// HiTechnic Barometric sensor (NBR1036), read in one I2C transaction. As a kind its numbers are
/// the pressure in pascals and the temperature in tenths of a degree Celsius.
class OSTREL_API HiTechnicBarometer : public I2cKindSensor {
public:
    HiTechnicBarometer(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    std::optional<AirReading> getAir();

protected:
    bool readValues(SensorValues& vValues) override;
};

} // namespace Ostrel
