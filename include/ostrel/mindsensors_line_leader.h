#pragma once

#include <ostrel/kind_sensor.h>

#include <array>
#include <optional>

namespace Ostrel {

/// What the LineLeader sees of a line under its 8 sensors: the steering it suggests (to add to
/// the left motor's power and take from the right's), the weighted average of where the line
/// lies (10 far left to 80 far right, 0 no line), one bit per sensor that sees the line (bit 0
/// the leftmost) and each sensor's calibrated reading (0 black to 100 white).
struct LineReading {
    int steering = 0;
    int average = 0;
    int result = 0;
    std::array<int, 8> sensors{};
};

/// Mindsensors LineLeader (Line Follower), read in one I2C transaction. Calibrate it over the
/// white surface, then over the black line.
class OSTREL_API MindsensorsLineLeader : public I2cKindSensor {
public:
    MindsensorsLineLeader(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    std::optional<LineReading> getLine();
    bool calibrateWhite();
    bool calibrateBlack();

protected:
    bool readValues(SensorValues& vValues) override;
};

} // namespace Ostrel
