#pragma once

#include <ostrel/kind_sensor.h>

#include <optional>

namespace Ostrel {

/// What the DIST-Nx reads: the distance to what is before it, the voltage of its Sharp module
/// it is worked out from, and which module it is set for (1 GP2D12, 2 GP2D120 short range,
/// 3 GP2Y0A21YK medium, 4 GP2Y0A02YK long, 5 custom).
struct SharpReading {
    int millimetres = 0;
    int millivolts = 0;
    int module = 0;
};

/// Mindsensors DIST-Nx, the infrared distance sensor, read in one I2C transaction.
class OSTREL_API MindsensorsDistance : public I2cKindSensor {
public:
    MindsensorsDistance(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    std::optional<SharpReading> getDistance();
    /// Tells the sensor which Sharp module it carries (1 to 5, as above); false for another
    /// number or when the sensor did not take it.
    bool setModule(int vModule);

protected:
    bool readValues(SensorValues& vValues) override;
};

} // namespace Ostrel
