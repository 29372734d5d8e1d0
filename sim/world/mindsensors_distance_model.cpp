/*
 * Models a distance sensor by its registers: sense turns the world's distance into millimetres at
 * 0x42 and millivolts at 0x44, and written handles the module choice, which does not alter either
 * reading.
 */
#include "world/sensor_model.h"

#include "protocol/bytes.h"

#include <cmath>

namespace Sim {
namespace {

constexpr std::uint8_t kCommand = 0x41;
constexpr std::uint8_t kModule = 0x50;

// The Sharp module's voltage falls as the distance grows, roughly as its inverse.
class DistanceModel : public RegisterModel {
public:
    DistanceModel() : RegisterModel({{"distance", 0, 2000, 500, " mm"}}, 0x02, "mndsnsrs", "DIST") {
        registers[kModule] = 3;
    }

protected:
    void sense() override {
        const int lMillimetres = static_cast<int>(std::lround(value(0)));
        // The 50 keeps the voltage finite at 0 mm, where it is 3000 mV; 500 mm gives 150000 / 550,
        // rounded to 273 mV.
        const int lMillivolts = static_cast<int>(std::lround(150000.0 / (value(0) + 50)));
        Ostrel::Bytes::putU16(&registers[0x42], static_cast<unsigned int>(lMillimetres));
        Ostrel::Bytes::putU16(&registers[0x44], static_cast<unsigned int>(lMillivolts));
    }
    void written(std::uint8_t vRegister, std::uint8_t vValue) override {
        // Commands are ASCII digits, so '3' stores 3; other writes change nothing here.
        if (vRegister == kCommand && vValue >= '1' && vValue <= '5') {
            registers[kModule] = static_cast<std::uint8_t>(vValue - '0');
        }
    }
};

} // namespace

std::unique_ptr<SensorModel> makeMindsensorsDistance() { return std::make_unique<DistanceModel>(); }

} // namespace Sim
