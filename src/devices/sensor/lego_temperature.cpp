/*
 * Reads the temperature register and derives each result from the Celsius value: getFahrenheit and
 * readValues both go through getCelsius, so either costs one register read and fails when that
 * read fails.
 */
#include <ostrel/lego_temperature.h>

#include "protocol/bytes.h"

#include <cmath>

namespace Ostrel {
namespace {

constexpr int kAddress = 0x98;
// The temperature, 16 bits high byte first, in 1/256 °C (the bits past the resolution 0);
// then the configuration, whose bits 5 and 6 hold the resolution less 9.
constexpr std::uint8_t kTemperature = 0x00;
constexpr std::uint8_t kConfiguration = 0x01;

double fahrenheitOf(double vCelsius) { return vCelsius * 9 / 5 + 32; }

} // namespace

LegoTemperature::LegoTemperature(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                 int vPort)
    : I2cKindSensor(std::move(vCommunication), vPort, kAddress, "", "", "LEGO Temperature sensor") {
}

std::optional<double> LegoTemperature::getCelsius() {
    std::uint8_t lBytes[2] = {};
    if (!readConfirmed(kTemperature, lBytes, sizeof lBytes)) {
        return std::nullopt;
    }
    // The value is signed: 0x19 0x80 is 6528, giving 25.5 °C, and 0xFF 0x80 is -128, giving -0.5
    // °C.
    return Bytes::s16be(lBytes) / 256.0;
}

std::optional<double> LegoTemperature::getFahrenheit() {
    const auto lCelsius = getCelsius();
    return lCelsius ? std::optional<double>(fahrenheitOf(*lCelsius)) : std::nullopt;
}

bool LegoTemperature::setResolution(int vBits) {
    if (vBits < 9 || vBits > 12) {
        return false;
    }
    // 9 bits writes 0x00 and 12 bits writes 3 << 5 = 0x60. The whole register is written, so its
    // other bits become 0.
    return writeConfirmed(kConfiguration, static_cast<std::uint8_t>((vBits - 9) << 5));
}

bool LegoTemperature::readValues(SensorValues& vValues) {
    const auto lCelsius = getCelsius();
    if (!lCelsius) {
        return false;
    }
    // Values are pushed as rounded tenths, Celsius before Fahrenheit: 25.5 °C gives 255 and then
    // 779.
    vValues.push(static_cast<int>(std::lround(*lCelsius * 10)));
    vValues.push(static_cast<int>(std::lround(fahrenheitOf(*lCelsius) * 10)));
    return true;
}

} // namespace Ostrel
