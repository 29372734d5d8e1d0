/*
 * Holds the world-set values of a simulated sensor and answers for it on the analog line or as a
 * 256-byte I2C register map. For a register sensor, transfer() passes the host's data bytes to
 * written(), lets sense() refresh the registers, then reads them out.
 */
#include "world/sensor_model.h"

#include "protocol/bytes.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace {

constexpr int kFullScale = 1023;
constexpr std::uint8_t kFirstFreeRegister = 0x18;

// Copies at most 8 characters and no terminator, so a text cannot run into the identity field 8
// registers on.
void putText(std::array<std::uint8_t, 256>& vRegisters, std::uint8_t vAt, const char* vText) {
    std::memcpy(&vRegisters[vAt], vText, std::min<std::size_t>(std::strlen(vText), 8));
}

} // namespace

SensorModel::SensorModel(std::vector<Quantity> vQuantities) : lQuantities(std::move(vQuantities)) {
    for (const Quantity& lQuantity : lQuantities) {
        lValues.push_back(lQuantity.initial);
    }
}

bool SensorModel::set(const std::string& vWord, double vValue) {
    for (std::size_t lIndex = 0; lIndex < lQuantities.size(); ++lIndex) {
        const Quantity& lQuantity = lQuantities[lIndex];
        if (vWord == lQuantity.word) {
            // Negated so that NaN, which fails both comparisons, is refused too; the limits
            // themselves are allowed.
            if (!(vValue >= lQuantity.low && vValue <= lQuantity.high)) {
                return false;
            }
            lValues[lIndex] = vValue;
            return true;
        }
    }
    return false;
}

int SensorModel::raw(std::uint8_t) const { return kFullScale; }

bool SensorModel::answers(std::uint8_t) const { return false; }

std::vector<std::uint8_t> SensorModel::transfer(std::uint8_t, const std::vector<std::uint8_t>&,
                                                std::size_t vReadLength) {
    return std::vector<std::uint8_t>(vReadLength, 0);
}

RegisterModel::RegisterModel(std::vector<Quantity> vQuantities, std::uint8_t vAddress,
                             const char* vVendor, const char* vDeviceType)
    : SensorModel(std::move(vQuantities)), lAddress(vAddress) {
    if (vVendor != nullptr) {
        putText(registers, 0x00, "V1.0");
        putText(registers, 0x08, vVendor);
        putText(registers, 0x10, vDeviceType);
    }
}

void RegisterModel::written(std::uint8_t vRegister, std::uint8_t vValue) {
    if (vRegister >= kFirstFreeRegister) {
        registers[vRegister] = vValue;
    }
}

void RegisterModel::putBigEndian16(std::uint8_t vAt, int vValue) {
    // Negative values go out as two's complement: -2 becomes 0xFFFE.
    std::uint8_t lBytes[2];
    Ostrel::Bytes::putU16be(lBytes, static_cast<unsigned int>(vValue) & 0xFFFFu);
    // The register pointer wraps, as the device's does.
    registers[vAt] = lBytes[0];
    registers[static_cast<std::uint8_t>(vAt + 1)] = lBytes[1];
}

std::vector<std::uint8_t> RegisterModel::transfer(std::uint8_t,
                                                  const std::vector<std::uint8_t>& vWrite,
                                                  std::size_t vReadLength) {
    // The first byte only sets the pointer: {0x41, 5, 6} offers 5 to 0x41 and 6 to 0x42, and the
    // read starts at 0x41 again. With an empty write it starts at 0.
    std::uint8_t lPointer = vWrite.empty() ? 0 : vWrite[0];
    for (std::size_t lIndex = 1; lIndex < vWrite.size(); ++lIndex) {
        written(static_cast<std::uint8_t>(lPointer + lIndex - 1), vWrite[lIndex]);
    }
    // Runs after the writes, so a command can affect the reading returned in the same transaction.
    sense();
    std::vector<std::uint8_t> lRead(vReadLength, 0);
    for (std::uint8_t& lByte : lRead) {
        lByte = registers[lPointer++];
    }
    return lRead;
}

} // namespace Sim
