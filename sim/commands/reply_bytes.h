#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Sim {

/// A reply of `vLength` bytes being written: 0x02, the echoed opcode, the status, then fields
/// that stay 0 unless set, as the firmware sends unused ones.
class ReplyBytes {
public:
    ReplyBytes(std::uint8_t* vBytes, std::uint8_t vOpcode, std::size_t vLength)
        : lBytes(vBytes), lLength(vLength) {
        std::memset(lBytes, 0, vLength);
        lBytes[0] = 0x02;
        lBytes[1] = vOpcode;
    }
    std::uint8_t* at(std::size_t vIndex) { return lBytes + vIndex; }
    /// Sets the status; returns the reply's length.
    std::size_t status(std::uint8_t vStatus) {
        lBytes[2] = vStatus;
        return lLength;
    }

private:
    std::uint8_t* lBytes;
    std::size_t lLength;
};

/// The file name in a request's 20-byte field, up to its first NUL.
inline std::string nameFieldAt(const std::uint8_t* vField) {
    const char* lText = reinterpret_cast<const char*>(vField);
    return std::string(lText, ::strnlen(lText, 20));
}

} // namespace Sim
