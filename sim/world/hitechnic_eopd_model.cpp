#include "world/sensor_model.h"

#include <algorithm>
#include <cmath>

namespace Sim {
namespace {

constexpr int kFullScale = 1023;
constexpr std::uint8_t kLightActive = 0x05; // the lamp line lit: the long range
constexpr int kLongRangeGain = 4;

// The world sets the light that comes back as the short range reads it.
class EopdModel : public SensorModel {
public:
    EopdModel() : SensorModel({{"proximity", 0, 1023, 0, ""}}) {}

    int raw(std::uint8_t vType) const override {
        const int lLevel = static_cast<int>(std::lround(value(0)));
        const int lSeen = vType == kLightActive ? lLevel * kLongRangeGain : lLevel;
        return kFullScale - std::min(lSeen, kFullScale);
    }
};

} // namespace

std::unique_ptr<SensorModel> makeHiTechnicEopd() { return std::make_unique<EopdModel>(); }

} // namespace Sim
