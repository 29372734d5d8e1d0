#pragma once

#include <ostrel/kind_sensor.h>

#include <optional>

namespace Ostrel {

/// HiTechnic Gyro (NGY1044): an analog sensor whose reading, less an offset of about 600 that
/// drifts with temperature and battery, is the rotation rate about its axis in degrees per
/// second. Calibrate the offset while the gyro lies still.
class OSTREL_API HiTechnicGyro : public AnalogKindSensor {
public:
    /// The offset until calibrate() or setOffset() gives a better one.
    static constexpr int kTypicalOffset = 600;
    static constexpr int kCalibrationReadings = 20;
    static constexpr int kFullScale = 1023;

    HiTechnicGyro(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    /// Degrees per second; none when there is no reading.
    std::optional<int> getRate();
    /// Takes `vReadings` readings while the gyro lies still and makes their average (rounded)
    /// the offset; false, the offset unchanged, when a reading failed, `vReadings` < 1, or
    /// every reading was full scale (1023). That is what an empty port reads, so a reading
    /// alone cannot tell an empty port (1023 less the offset: 423) from a gyro turning at its
    /// limit; calibrating still can.
    bool calibrate(int vReadings = kCalibrationReadings);
    int offset() const { return lOffset; }
    void setOffset(int vOffset) { lOffset = vOffset; }

protected:
    int fromRaw(int vRaw) const override { return vRaw - lOffset; }

private:
    int lOffset = kTypicalOffset;
};

} // namespace Ostrel
