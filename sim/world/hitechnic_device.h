#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sim {

/// What a HiTechnic sensor senses, as the world sets it.
struct HiTechnicWorld {
    int heading = 0;                            ///< Degrees clockwise from magnetic north, 0-359.
    std::array<int, 3> acceleration{0, 0, 200}; ///< x, y, z in 1/200 g (lying flat: 1 g down).
    int infraredDirection = 0;                  ///< 0 none, 1 (far left) to 9 (far right).
    int infraredStrength = 0;                   ///< 0-255 at the detector facing the source.
    std::array<int, 3> rgb{0, 0, 0};            ///< The color before the Color sensor, 0-255 each.
};

/// The I2C side of a HiTechnic Compass, Accelerometer, IR Seeker V2 or Color sensor V2: the
/// identity registers and each sensor's register map, filled from the world at each transfer.
class HiTechnicDevice {
public:
    enum class Kind { Compass, Accelerometer, IrSeeker, Color };

    explicit HiTechnicDevice(Kind vKind = Kind::Compass);

    Kind kind() const { return lKind; }
    /// The 8-bit I2C address it answers at.
    std::uint8_t address() const;
    /// One bus transaction: `vWrite` holds the register and any data after the address byte;
    /// returns the `vReadLength` bytes read back.
    std::vector<std::uint8_t> transfer(const std::vector<std::uint8_t>& vWrite,
                                       std::size_t vReadLength, const HiTechnicWorld& vWorld);

private:
    void sense(const HiTechnicWorld& vWorld);
    void writeRegister(std::uint8_t vRegister, std::uint8_t vValue);

    Kind lKind;
    std::array<std::uint8_t, 256> lRegisters{};
    bool lCalibrating = false;
};

} // namespace Sim
