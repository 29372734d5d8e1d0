#include "world/sensor_model.h"

#include <cmath>

namespace Sim {
namespace {

constexpr std::uint8_t kConfiguration = 0x01;

// The thermometer holds its reading in 1/256 °C with the bits past its resolution (9 bits at
// power-up, set by bits 5 and 6 of the configuration) cleared.
class TemperatureModel : public RegisterModel {
public:
    TemperatureModel()
        : RegisterModel({{"temperature", -55, 128, 21, " °C"}}, 0x98, nullptr, nullptr) {}

protected:
    void sense() override {
        const int lBits = 9 + ((registers[kConfiguration] >> 5) & 0x03);
        const double lStep = 256.0 / (1 << (lBits - 8));
        const double lScaled = std::floor(value(0) * 256 / lStep) * lStep;
        putBigEndian16(0x00, static_cast<int>(std::fmin(lScaled, 32767)));
    }
    void written(std::uint8_t vRegister, std::uint8_t vValue) override {
        if (vRegister == kConfiguration) {
            registers[kConfiguration] = vValue;
        }
    }
};

} // namespace

std::unique_ptr<SensorModel> makeLegoTemperature() { return std::make_unique<TemperatureModel>(); }

} // namespace Sim
