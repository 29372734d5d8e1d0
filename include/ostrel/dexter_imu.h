#pragma once

#include <ostrel/kind_sensor.h>

#include <array>
#include <optional>

namespace Ostrel {

/// One reading of the dIMU: the rotation rate about its x, y and z axes in degrees per second
/// and the acceleration along them in g.
struct ImuReading {
    std::array<double, 3> rate{};
    std::array<double, 3> acceleration{};
};

/// Dexter Industries dIMU: two chips on one port, an L3G4200D gyro at I2C address 0xD2 and an
/// MMA7455L accelerometer at 0x3A. Neither has identity strings; each is known by a register
/// only that chip holds (the gyro's WHO_AM_I, the accelerometer's own bus address). Connecting
/// switches both on with their ranges; a reading is one transaction per chip. As a kind its
/// numbers are whole degrees per second and thousandths of a g.
class OSTREL_API DexterImu : public KindSensor {
public:
    static constexpr int kGyroAddress = 0xD2;
    static constexpr int kAccelerometerAddress = 0x3A;

    DexterImu(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    bool connect() override;
    std::optional<ImuReading> getReading();
    /// The gyro's full scale: 250, 500 or 2000 degrees per second (finer steps for less);
    /// false for another number or when the gyro did not take it.
    bool setGyroRange(int vDegreesPerSecond);
    int gyroRange() const { return lGyroRange; }
    /// The accelerometer's full scale: 2, 4 or 8 g. At 8 g its 10-bit outputs are read (1/64 g
    /// steps), at 2 and 4 g its 8-bit ones (1/64 and 1/32 g).
    bool setAccelerometerRange(int vG);
    int accelerometerRange() const { return lAccelerometerRange; }

protected:
    bool readValues(SensorValues& vValues) override;

private:
    bool configureGyro();
    bool configureAccelerometer();
    std::optional<ImuReading> readChips();

    I2cDevice lGyro;
    I2cDevice lAccelerometer;
    int lGyroRange = 250;
    int lAccelerometerRange = 2;
    bool lTried = false; ///< connect() has run: a range is then written on its own.
};

} // namespace Ostrel
