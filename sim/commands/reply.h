#pragma once

#include <ostrel/opcodes.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Sim {

/// A reply being written: 0x02, the echoed opcode, the status, then fields that stay 0 unless
/// set, as the firmware sends unused ones. The telegram layouts count from body(), the echoed
/// opcode.
class Reply {
public:
    Reply(std::uint8_t* vBytes, std::uint8_t vOpcode, std::size_t vLength)
        : lBytes(vBytes), lLength(vLength) {
        std::memset(lBytes, 0, vLength);
        lBytes[0] = Ostrel::Op::kReply;
        lBytes[1] = vOpcode;
    }
    std::uint8_t* body() { return lBytes + 1; }
    /// Makes the reply `vLength` bytes long; bytes it gains are 0.
    void resize(std::size_t vLength) {
        if (vLength > lLength) {
            std::memset(lBytes + lLength, 0, vLength - lLength);
        }
        lLength = vLength;
    }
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
    return std::string(lText, ::strnlen(lText, Ostrel::Op::kFileNameField));
}

} // namespace Sim
