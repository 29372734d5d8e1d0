#pragma once

#include <ostrel/kind_sensor.h>

#include <optional>

namespace Ostrel {

/// LEGO Temperature sensor 9749: an I2C thermometer at address 0x98 that answers no identity
/// (its answering at that address is what is checked). It measures -55 to 128 °C with 9 to 12
/// bits: 0.5 °C steps in about 27 ms to 0.0625 °C in about 220 ms. As a kind its numbers are
/// tenths of a degree, Celsius and Fahrenheit.
class OSTREL_API LegoTemperature : public I2cKindSensor {
public:
    LegoTemperature(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    /// Degrees Celsius; none when there is no reading.
    std::optional<double> getCelsius();
    std::optional<double> getFahrenheit();
    /// 9 to 12 bits; false for another number or when the sensor did not take it.
    bool setResolution(int vBits);

protected:
    bool readValues(SensorValues& vValues) override;
};

} // namespace Ostrel
