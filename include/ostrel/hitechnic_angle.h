#pragma once

#include <ostrel/kind_sensor.h>

#include <cstdint>
#include <optional>

namespace Ostrel {

/// Where the Angle sensor's shaft stands: its angle (0 to 359), the degrees turned since the
/// last reset (signed), and its speed in revolutions per minute (signed).
struct ShaftAngle {
    int angle = 0;
    std::int32_t total = 0;
    int rpm = 0;
};

/// HiTechnic Angle sensor (NAA1030), read in one I2C transaction.
class OSTREL_API HiTechnicAngle : public I2cKindSensor {
public:
    HiTechnicAngle(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    std::optional<ShaftAngle> getAngle();
    /// Sets the degrees turned back to 0.
    bool resetTotal();
    /// Makes where the shaft stands angle 0 (the sensor keeps it when unplugged) and sets the
    /// degrees turned back to 0. The sensor needs about 25 ms before the next reading.
    bool calibrate();

protected:
    bool readValues(SensorValues& vValues) override;
};

} // namespace Ostrel
