#include "world/sensor_model.h"

#include <cmath>
#include <cstdint>

namespace Sim {
namespace {

constexpr std::uint8_t kCommand = 0x41;

// The world turns the shaft to an absolute number of degrees; the sensor counts from where it
// was last reset and shows the angle from where it was last calibrated.
class AngleModel : public RegisterModel {
public:
    AngleModel()
        : RegisterModel({{"angle", -1e6, 1e6, 0, "°"}, {"rpm", -1000, 1000, 0, " rpm"}}, 0x02,
                        "HITECHNC", "AnglSnsr") {}

protected:
    void sense() override {
        const auto lTurned = static_cast<std::int64_t>(std::floor(value(0)));
        const auto lAngle = static_cast<int>(((lTurned - lZero) % 360 + 360) % 360);
        registers[0x42] = static_cast<std::uint8_t>(lAngle / 2);
        registers[0x43] = static_cast<std::uint8_t>(lAngle % 2);
        const auto lTotal = static_cast<std::uint32_t>(lTurned - lTotalFrom);
        for (int lByte = 0; lByte < 4; ++lByte) {
            registers[0x44 + static_cast<std::size_t>(lByte)] =
                static_cast<std::uint8_t>(lTotal >> (24 - 8 * lByte));
        }
        putBigEndian16(0x48, static_cast<int>(std::lround(value(1))));
    }
    void written(std::uint8_t vRegister, std::uint8_t vValue) override {
        const auto lTurned = static_cast<std::int64_t>(std::floor(value(0)));
        if (vRegister == kCommand && vValue == 'R') {
            lTotalFrom = lTurned;
        } else if (vRegister == kCommand && vValue == 'C') {
            lZero = lTurned;
            lTotalFrom = lTurned;
        }
    }

private:
    std::int64_t lZero = 0;
    std::int64_t lTotalFrom = 0;
};

} // namespace

std::unique_ptr<SensorModel> makeHiTechnicAngle() { return std::make_unique<AngleModel>(); }

} // namespace Sim
