#include "world/sensor_model.h"

#include <algorithm>
#include <cmath>

namespace Sim {
namespace {

// The line at rest; a turn adds one count per degree per second.
constexpr int kAtRest = 600;

class GyroModel : public SensorModel {
public:
    GyroModel() : SensorModel({{"rate", -600, 423, 0, "°/s"}}) {}

    int raw(std::uint8_t) const override {
        return std::clamp(kAtRest + static_cast<int>(std::lround(value(0))), 0, 1023);
    }
};

} // namespace

std::unique_ptr<SensorModel> makeHiTechnicGyro() { return std::make_unique<GyroModel>(); }

} // namespace Sim
