#include "world/sensor_model.h"

#include "protocol/bytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace Sim {
namespace {

constexpr std::uint8_t kGyroAddress = 0xD2;
constexpr std::uint8_t kAccelerometerAddress = 0x3A;

// One chip's registers (7-bit register numbers) and how its register pointer moves.
struct Chip {
    std::array<std::uint8_t, 128> registers{};
    /// Only when the register byte's top bit is set (the gyro), or always (the accelerometer).
    bool runOnTopBit;
    std::uint8_t firstWritable;
    std::uint8_t lastWritable;

    template <typename Fill>
    std::vector<std::uint8_t> transfer(const std::vector<std::uint8_t>& vWrite,
                                       std::size_t vReadLength, Fill vFill) {
        const std::uint8_t lSubAddress = vWrite.empty() ? 0 : vWrite[0];
        const bool lRun = !runOnTopBit || (lSubAddress & 0x80) != 0;
        std::uint8_t lPointer = lSubAddress & 0x7F;
        const auto lStep = [&] {
            if (lRun) {
                lPointer = static_cast<std::uint8_t>((lPointer + 1) & 0x7F);
            }
        };
        for (std::size_t lIndex = 1; lIndex < vWrite.size(); ++lIndex, lStep()) {
            if (lPointer >= firstWritable && lPointer <= lastWritable) {
                registers[lPointer] = vWrite[lIndex];
            }
        }
        vFill(registers);
        std::vector<std::uint8_t> lRead(vReadLength, 0);
        for (std::uint8_t& lByte : lRead) {
            lByte = registers[lPointer];
            lStep();
        }
        return lRead;
    }
};

void putSixteenBits(std::array<std::uint8_t, 128>& vRegisters, std::size_t vAt, int vValue,
                    bool vBigEndian) {
    const auto lBits = static_cast<unsigned int>(vValue) & 0xFFFFu;
    if (vBigEndian) {
        Ostrel::Bytes::putU16be(&vRegisters[vAt], lBits);
    } else {
        Ostrel::Bytes::putU16(&vRegisters[vAt], lBits);
    }
}

int clampedCounts(double vValue, double vPerCount, int vLow, int vHigh) {
    return static_cast<int>(std::clamp(std::lround(vValue / vPerCount), static_cast<long>(vLow),
                                       static_cast<long>(vHigh)));
}

// The dIMU: an L3G4200D gyro and an MMA7455L accelerometer on one port, each answering at its
// own address as the chip does. The gyro reads nothing until switched on and scales its counts
// by the full scale set in CTRL_REG4; the accelerometer measures only in measurement mode, its
// 10-bit outputs at 64 per g and its 8-bit ones at the scale its mode control sets.
class ImuModel : public SensorModel {
public:
    ImuModel()
        : SensorModel({{"rate-x", -2000, 2000, 0, "°/s"},
                       {"rate-y", -2000, 2000, 0, "°/s"},
                       {"rate-z", -2000, 2000, 0, "°/s"},
                       {"accel-x", -8, 8, 0, " g"},
                       {"accel-y", -8, 8, 0, " g"},
                       {"accel-z", -8, 8, 1, " g"}}) {
        lGyro.registers[0x0F] = 0xD3;          // WHO_AM_I
        lGyro.registers[0x20] = 0x07;          // CTRL_REG1 at power-up: axes on, chip powered down
        lAccelerometer.registers[0x0D] = 0x1D; // its own bus address
        lAccelerometer.registers[0x0F] = 0x55; // WHOAMI
    }

    bool answers(std::uint8_t vAddress) const override {
        return vAddress == kGyroAddress || vAddress == kAccelerometerAddress;
    }

    std::vector<std::uint8_t> transfer(std::uint8_t vAddress,
                                       const std::vector<std::uint8_t>& vWrite,
                                       std::size_t vReadLength) override {
        if (vAddress == kGyroAddress) {
            return lGyro.transfer(vWrite, vReadLength,
                                  [this](auto& vRegisters) { senseRates(vRegisters); });
        }
        return lAccelerometer.transfer(vWrite, vReadLength,
                                       [this](auto& vRegisters) { senseAcceleration(vRegisters); });
    }

private:
    void senseRates(std::array<std::uint8_t, 128>& vRegisters) const {
        if ((vRegisters[0x20] & 0x08) == 0) {
            return; // powered down: the outputs keep what they held
        }
        const int lScale = (vRegisters[0x23] >> 4) & 0x03;
        const double lPerCount = lScale == 0 ? 0.00875 : lScale == 1 ? 0.0175 : 0.070;
        const bool lBigEndian = (vRegisters[0x23] & 0x40) != 0;
        // The board turns the chip: its x output is the dIMU's y, its y the dIMU's x.
        const std::size_t lAxisAt[] = {0x2A, 0x28, 0x2C};
        for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
            putSixteenBits(vRegisters, lAxisAt[lAxis],
                           clampedCounts(value(lAxis), lPerCount, -32768, 32767), lBigEndian);
        }
    }

    void senseAcceleration(std::array<std::uint8_t, 128>& vRegisters) const {
        const std::uint8_t lMode = vRegisters[0x16];
        if ((lMode & 0x03) != 0x01) {
            vRegisters[0x09] = 0x00; // no data ready outside measurement mode
            return;
        }
        const int lLevel = (lMode >> 2) & 0x03;
        const double lPerCount = lLevel == 1 ? 1.0 / 64 : lLevel == 2 ? 1.0 / 32 : 1.0 / 16;
        for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
            const double lG = value(3 + lAxis);
            putSixteenBits(vRegisters, 2 * lAxis, clampedCounts(lG, 1.0 / 64, -512, 511), false);
            vRegisters[6 + lAxis] =
                static_cast<std::uint8_t>(clampedCounts(lG, lPerCount, -128, 127));
        }
        vRegisters[0x09] = 0x01; // data ready
    }

    Chip lGyro{{}, true, 0x20, 0x24};
    Chip lAccelerometer{{}, false, 0x10, 0x1E};
};

} // namespace

std::unique_ptr<SensorModel> makeDexterImu() { return std::make_unique<ImuModel>(); }

} // namespace Sim
