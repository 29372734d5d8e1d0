/*
 * Simulates an ultrasonic distance sensor as a register map that a host reads and commands over
 * I2C. Commands choose between measuring once, measuring every 30 ms and standing still; the
 * caller supplies the true distance and the time. transfer() does not take the periodic
 * measurements itself, so refresh() has to be called as time passes for continuous readings to
 * follow the world.
 */
#include "world/ultrasonic_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sim {
namespace {

constexpr std::uint8_t kCommandRegister = 0x41;
constexpr std::uint8_t kIntervalRegister = 0x40;
constexpr std::uint8_t kFirstMeasurement = 0x42;
constexpr std::uint8_t kMeasurementCount = 8;

constexpr std::uint8_t kOff = 0x00;
constexpr std::uint8_t kSingleShot = 0x01;
constexpr std::uint8_t kContinuous = 0x02;
constexpr std::uint8_t kEventCapture = 0x03;
constexpr std::uint8_t kWarmReset = 0x04;

constexpr auto kRefreshPeriod = std::chrono::milliseconds(30);
constexpr std::uint8_t kNoEcho = 255;

// The identity fields overlap in the register map (the type string at 0x10 runs into the
// units at 0x14), so a read that starts on one of them returns that field alone.
struct Field {
    std::uint8_t start;
    const char* text;
};
constexpr Field kFields[] = {{0x00, "V1.0"}, {0x08, "LEGO"}, {0x10, "Sonar"}, {0x14, "10E-2m"}};

} // namespace

UltrasonicDevice::UltrasonicDevice() {
    lRegisters[0x11] = 0x00; // factory zero
    lRegisters[0x12] = 0x01; // factory scale factor
    lRegisters[0x13] = 0x0E; // factory scale divisor
    lRegisters[kIntervalRegister] = 0x01;
    lRegisters[kCommandRegister] = kContinuous;
}

// Starts from a fresh object, so registers the host wrote lose their values; measuring at once
// means a valid distance is there before the first refresh is due.
void UltrasonicDevice::powerUp(double vCentimetres, std::chrono::microseconds vNow) {
    *this = UltrasonicDevice();
    measure(vCentimetres);
    lNextRefresh = vNow + kRefreshPeriod;
}

void UltrasonicDevice::refresh(double vCentimetres, std::chrono::microseconds vNow) {
    if (lRegisters[kCommandRegister] != kContinuous || vNow < lNextRefresh) {
        return;
    }
    measure(vCentimetres);
    // Skips the periods that passed unserved but keeps the 30 ms grid: due at 30 ms and called at
    // 95 ms, 65 / 30 + 1 = 3 periods move the next refresh to 120 ms.
    const auto lMissed = (vNow - lNextRefresh) / kRefreshPeriod + 1;
    lNextRefresh += lMissed * kRefreshPeriod;
}

void UltrasonicDevice::measure(double vCentimetres) {
    // Clamped before rounding so that the result fits a byte; 300 cm becomes 255, the same value
    // as no echo.
    const long lRounded = std::lround(std::clamp(vCentimetres, 0.0, 255.0));
    lRegisters[kFirstMeasurement] = static_cast<std::uint8_t>(lRounded);
    // One obstacle gives one echo; the later measurement slots read "no echo".
    for (std::uint8_t lIndex = 1; lIndex < kMeasurementCount; ++lIndex) {
        lRegisters[kFirstMeasurement + lIndex] = kNoEcho;
    }
}

void UltrasonicDevice::writeRegister(std::uint8_t vRegister, std::uint8_t vValue,
                                     double vCentimetres, std::chrono::microseconds vNow) {
    if (vRegister != kCommandRegister) {
        lRegisters[vRegister] = vValue;
        return;
    }
    switch (vValue) {
    case kOff: lRegisters[kCommandRegister] = kOff; break;
    // Both measure once, now; as the command register no longer holds kContinuous, refresh() then
    // leaves the result alone.
    case kSingleShot:
    case kEventCapture:
        lRegisters[kCommandRegister] = vValue;
        measure(vCentimetres);
        break;
    case kContinuous:
        lRegisters[kCommandRegister] = kContinuous;
        // The old reading stays until the first period has passed.
        lNextRefresh = vNow + kRefreshPeriod;
        break;
    case kWarmReset: powerUp(vCentimetres, vNow); break;
    default: break; // the sensor ignores commands it does not know
    }
}

std::vector<std::uint8_t> UltrasonicDevice::transfer(const std::vector<std::uint8_t>& vWrite,
                                                     std::size_t vReadLength, double vCentimetres,
                                                     std::chrono::microseconds vNow) {
    if (!vWrite.empty()) {
        // Kept between transactions: a read without a write starts where the last write pointed,
        // and reading does not advance it.
        lPointer = vWrite[0];
        for (std::size_t lIndex = 1; lIndex < vWrite.size(); ++lIndex) {
            writeRegister(static_cast<std::uint8_t>(lPointer + lIndex - 1), vWrite[lIndex],
                          vCentimetres, vNow);
        }
    }
    std::vector<std::uint8_t> lRead(vReadLength, 0);
    if (vReadLength == 0) {
        return lRead;
    }
    for (const Field& lField : kFields) {
        if (lField.start == lPointer) {
            // Bytes past the text stay 0: 8 bytes from 0x10 give "Sonar" and three zeros, while a
            // read from 0x11 takes the factory values below.
            std::memcpy(lRead.data(), lField.text, std::min(vReadLength, std::strlen(lField.text)));
            return lRead;
        }
    }
    for (std::size_t lIndex = 0; lIndex < vReadLength; ++lIndex) {
        lRead[lIndex] = lRegisters[static_cast<std::uint8_t>(lPointer + lIndex)];
    }
    return lRead;
}

} // namespace Sim
