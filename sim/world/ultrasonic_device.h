#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace Sim {

/// The ultrasonic sensor's I2C side at address 0x02: identity strings, the command register
/// 0x41 and the measurement registers 0x42-0x49, refreshed about every 30 ms in continuous
/// mode, once per single-shot command, never while off.
class UltrasonicDevice {
public:
    static constexpr std::uint8_t kAddress = 0x02;

    UltrasonicDevice();

    /// Takes a measurement of `vCentimetres` now, as after a warm start in continuous mode.
    void powerUp(double vCentimetres, std::chrono::microseconds vNow);
    /// Refreshes the measurements that continuous mode would have taken by `vNow`.
    void refresh(double vCentimetres, std::chrono::microseconds vNow);
    /// One bus transaction: `vWrite` holds the register and any data after the address byte;
    /// returns the `vReadLength` bytes read back.
    std::vector<std::uint8_t> transfer(const std::vector<std::uint8_t>& vWrite,
                                       std::size_t vReadLength, double vCentimetres,
                                       std::chrono::microseconds vNow);

private:
    void measure(double vCentimetres);
    void writeRegister(std::uint8_t vRegister, std::uint8_t vValue, double vCentimetres,
                       std::chrono::microseconds vNow);

    std::array<std::uint8_t, 256> lRegisters{};
    std::uint8_t lPointer = 0;
    std::chrono::microseconds lNextRefresh{0};
};

} // namespace Sim
