#pragma once

#include <ostrel/kind_sensor.h>

namespace Ostrel {

/// HiTechnic EOPD (NEO1048), the electro-optical proximity detector: an analog sensor that
/// sends its own pulsed light and reads how much comes back, 0 (nothing) to 1023, so ambient
/// light does not count. The long range is about 4 times as sensitive; a white surface near
/// by can overload it.
class OSTREL_API HiTechnicEopd : public AnalogKindSensor {
public:
    enum class Range { Short, Long };
    static constexpr int kFullScale = 1023;

    HiTechnicEopd(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                  Range vRange = Range::Short);
    /// 0 to 1023, more when the surface is nearer; -1 when there is no reading.
    int getLevel();
    /// Switches the range (one SETINPUTMODE); true when the brick took it.
    bool setRange(Range vRange);
    Range range() const { return lRange; }

protected:
    /// The line falls as more light comes back.
    int fromRaw(int vRaw) const override { return kFullScale - vRaw; }

private:
    Range lRange;
};

/// The EOPD set to its long range from the start.
class OSTREL_API HiTechnicEopdLong : public HiTechnicEopd {
public:
    HiTechnicEopdLong(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort)
        : HiTechnicEopd(std::move(vCommunication), vPort, Range::Long) {}
};

} // namespace Ostrel
