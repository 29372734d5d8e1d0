#include <ostrel/dexter_imu.h>

#include "protocol/bytes.h"

#include "devices/sensor/identity_check.h"

#include <cmath>

namespace Ostrel {
namespace {

// The gyro takes a run of registers only with the top bit of the register number set.
constexpr std::uint8_t kRun = 0x80;
constexpr std::uint8_t kWhoAmI = 0x0F;
constexpr std::uint8_t kGyroIsMe = 0xD3;
// CTRL_REG1 to CTRL_REG4: on with all three axes; no high-pass filter; no interrupts; an output
// pair is never half old and half new, low byte first, and the full scale.
constexpr std::uint8_t kGyroControl = 0x20;
constexpr std::uint8_t kGyroOn = 0x0F;
constexpr std::uint8_t kWholeReadings = 0x80;
// The rates low byte first: the chip's x, y, z. The board turns the chip so that its x is the
// dIMU's y and its y the dIMU's x.
constexpr std::uint8_t kGyroOutput = 0x28;

// The accelerometer's bus address in its own register, and its mode control: measuring, with
// the 8-bit outputs' scale in bits 2 and 3.
constexpr std::uint8_t kBusAddress = 0x0D;
constexpr std::uint8_t kAccelerometerIsMe = 0x1D;
constexpr std::uint8_t kModeControl = 0x16;
constexpr std::uint8_t kMeasure = 0x01;
// The 10-bit outputs (low byte first, always 8 g full scale, 64 per g), then the 8-bit ones.
constexpr std::uint8_t kTenBitOutput = 0x00;
constexpr std::uint8_t kEightBitOutput = 0x06;
constexpr double kTenBitPerG = 64;

double degreesPerCount(int vRange) {
    switch (vRange) {
    case 500: return 0.0175;
    case 2000: return 0.070;
    default: return 0.00875;
    }
}

std::uint8_t gyroScaleBits(int vRange) {
    switch (vRange) {
    case 500: return 0x10;
    case 2000: return 0x20;
    default: return 0x00;
    }
}

std::uint8_t accelerometerScaleBits(int vG) {
    switch (vG) {
    case 2: return 0x04;
    case 4: return 0x08;
    default: return 0x00;
    }
}

// A 10-bit two's complement number, whatever the bits above it hold.
int tenBit(const std::uint8_t* vBytes) {
    const int lBits = static_cast<int>(Bytes::u16(vBytes) & 0x3FFu);
    return lBits > 511 ? lBits - 1024 : lBits;
}

} // namespace

DexterImu::DexterImu(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort)
    : lGyro(vCommunication, vPort, kGyroAddress),
      lAccelerometer(std::move(vCommunication), vPort, kAccelerometerAddress) {}

bool DexterImu::connect() {
    lTried = true;
    // Both chips are checked before either is written to.
    std::string lProblem = checkChip(lGyro, kWhoAmI, 0xFF, kGyroIsMe, "Dexter dIMU's gyro", true);
    if (lProblem.empty()) {
        lProblem = checkChip(lAccelerometer, kBusAddress, 0x7F, kAccelerometerIsMe,
                             "Dexter dIMU's accelerometer", false);
    }
    if (lProblem.empty() && !(configureGyro() && configureAccelerometer())) {
        lProblem = "the Dexter dIMU on port " + std::to_string(lGyro.port() + 1) +
                   " did not take its settings";
    }
    setProblem(lProblem);
    setConnected(lProblem.empty());
    return lProblem.empty();
}

bool DexterImu::configureGyro() {
    const std::uint8_t lControl[] = {
        kGyroOn, 0x00, 0x00, static_cast<std::uint8_t>(kWholeReadings | gyroScaleBits(lGyroRange))};
    return lGyro.writeRegisters(kGyroControl | kRun, lControl, sizeof lControl);
}

bool DexterImu::configureAccelerometer() {
    return lAccelerometer.writeRegister(
        kModeControl,
        static_cast<std::uint8_t>(accelerometerScaleBits(lAccelerometerRange) | kMeasure));
}

bool DexterImu::setGyroRange(int vDegreesPerSecond) {
    if (vDegreesPerSecond != 250 && vDegreesPerSecond != 500 && vDegreesPerSecond != 2000) {
        return false;
    }
    lGyroRange = vDegreesPerSecond;
    // Connecting writes the range; once connected it is written on its own.
    return lTried ? isConnected() && configureGyro() : connect();
}

bool DexterImu::setAccelerometerRange(int vG) {
    if (vG != 2 && vG != 4 && vG != 8) {
        return false;
    }
    lAccelerometerRange = vG;
    return lTried ? isConnected() && configureAccelerometer() : connect();
}

std::optional<ImuReading> DexterImu::getReading() {
    return isConnected() ? readChips() : std::nullopt;
}

std::optional<ImuReading> DexterImu::readChips() {
    std::uint8_t lRates[6] = {};
    if (!lGyro.readRegisters(kGyroOutput | kRun, lRates, sizeof lRates)) {
        return std::nullopt;
    }
    ImuReading lReading;
    const double lStep = degreesPerCount(lGyroRange);
    lReading.rate = {Bytes::s16(lRates + 2) * lStep, Bytes::s16(lRates) * lStep,
                     Bytes::s16(lRates + 4) * lStep};
    if (lAccelerometerRange == 8) {
        std::uint8_t lAxes[6] = {};
        if (!lAccelerometer.readRegisters(kTenBitOutput, lAxes, sizeof lAxes)) {
            return std::nullopt;
        }
        for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
            lReading.acceleration[lAxis] = tenBit(lAxes + 2 * lAxis) / kTenBitPerG;
        }
    } else {
        std::uint8_t lAxes[3] = {};
        if (!lAccelerometer.readRegisters(kEightBitOutput, lAxes, sizeof lAxes)) {
            return std::nullopt;
        }
        const double lPerG = 128.0 / lAccelerometerRange;
        for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
            lReading.acceleration[lAxis] = static_cast<std::int8_t>(lAxes[lAxis]) / lPerG;
        }
    }
    return lReading;
}

bool DexterImu::readValues(SensorValues& vValues) {
    const auto lReading = readChips();
    if (!lReading) {
        return false;
    }
    for (const double lRate : lReading->rate) {
        vValues.push(static_cast<int>(std::lround(lRate)));
    }
    for (const double lAcceleration : lReading->acceleration) {
        vValues.push(static_cast<int>(std::lround(lAcceleration * 1000)));
    }
    return true;
}

} // namespace Ostrel
