#include "world/sensor_model.h"

#include <algorithm>
#include <cmath>

namespace Sim {
namespace {

constexpr std::uint8_t kSetPoint = 0x45;
constexpr std::uint8_t kGain = 0x46;
constexpr std::uint8_t kGainDivisor = 0x61;
// A sensor within this many sensor widths of the line sees it.
constexpr double kLineHalfWidth = 0.75;

// The world puts the line under sensor 1 (far left) to 8 (far right), or nowhere (0). The
// steering follows the sensor's set point and proportional gain registers.
class LineLeaderModel : public RegisterModel {
public:
    LineLeaderModel() : RegisterModel({{"line", 0, 8, 0, ""}}, 0x02, "mndsnsrs", "LineLdr") {
        registers[kSetPoint] = 45;
        registers[kGain] = 25;
        registers[kGainDivisor] = 32;
    }

protected:
    void sense() override {
        int lResult = 0;
        int lSum = 0;
        int lSeen = 0;
        for (int lSensor = 0; lSensor < 8; ++lSensor) {
            const bool lOnLine =
                value(0) > 0 && std::fabs(value(0) - (lSensor + 1)) < kLineHalfWidth;
            registers[0x49 + static_cast<std::size_t>(lSensor)] = lOnLine ? 0 : 100;
            if (lOnLine) {
                lResult |= 1 << lSensor;
                lSum += 10 * (lSensor + 1);
                ++lSeen;
            }
        }
        const int lAverage = lSeen == 0 ? 0 : lSum / lSeen;
        const int lDivisor = std::max<int>(registers[kGainDivisor], 1);
        const int lSteering =
            lSeen == 0 ? 0 : (lAverage - registers[kSetPoint]) * registers[kGain] / lDivisor;
        registers[0x42] = static_cast<std::uint8_t>(std::clamp(lSteering, -128, 127));
        registers[0x43] = static_cast<std::uint8_t>(lAverage);
        registers[0x44] = static_cast<std::uint8_t>(lResult);
    }
};

} // namespace

std::unique_ptr<SensorModel> makeMindsensorsLineLeader() {
    return std::make_unique<LineLeaderModel>();
}

} // namespace Sim
