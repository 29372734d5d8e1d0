/*
 * Serves simulated pressure and temperature as big-endian 16-bit registers, converted each time
 * sense() runs.
 */
#include "world/sensor_model.h"

#include <cmath>

namespace Sim {
namespace {

constexpr double kHectopascalsPerInch = 33.86389;

class BarometerModel : public RegisterModel {
public:
    BarometerModel()
        : RegisterModel(
              {{"pressure", 300, 1100, 1013.25, " hPa"}, {"temperature", -20, 70, 21, " °C"}}, 0x02,
              "HiTechnc", "Barometr") {}

protected:
    void sense() override {
        // Thousandths of an inch of mercury: 1013.25 hPa gives 29921. The temperature below is in
        // tenths, so 21 °C gives 210.
        putBigEndian16(0x42, static_cast<int>(std::lround(value(0) / kHectopascalsPerInch * 1000)));
        putBigEndian16(0x44, static_cast<int>(std::lround(value(1) * 10)));
    }
};

} // namespace

std::unique_ptr<SensorModel> makeHiTechnicBarometer() { return std::make_unique<BarometerModel>(); }

} // namespace Sim
