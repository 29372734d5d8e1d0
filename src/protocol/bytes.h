#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Byte helpers for request bodies, reply buffers, program files and device registers.
// Telegram fields are little-endian; many I2C devices put the high byte first (the ...BE
// helpers). Every field is decoded byte by byte, never by casting the buffer to a wider type.
namespace Ostrel::Bytes {

/// The low 8 bits of a number, two's complement for negatives (-1 -> 0xFF, 260 -> 0x04).
constexpr std::uint8_t low8(int vValue) {
    return static_cast<std::uint8_t>(static_cast<unsigned int>(vValue) & 0xFFu);
}

/// A reply buffer with every byte set to 0x01, so that a byte the transport leaves unwritten
/// reads as 1.
template <std::size_t N> constexpr std::array<std::uint8_t, N> preparedReply() {
    std::array<std::uint8_t, N> lBuffer{};
    for (auto& lByte : lBuffer) {
        lByte = 0x01;
    }
    return lBuffer;
}

constexpr unsigned int u16(const std::uint8_t* vBytes) {
    return static_cast<unsigned int>(vBytes[0]) | (static_cast<unsigned int>(vBytes[1]) << 8);
}

/// A byte read as two's complement (0xFF -> -1).
constexpr int s8(std::uint8_t vByte) { return vByte >= 0x80 ? vByte - 0x100 : vByte; }

/// The 16-bit two's complement number these bits stand for (0xFFFF -> -1).
constexpr int signed16(unsigned int vBits) {
    return vBits >= 0x8000u ? static_cast<int>(vBits) - 0x10000 : static_cast<int>(vBits);
}

constexpr int s16(const std::uint8_t* vBytes) { return signed16(u16(vBytes)); }

constexpr std::uint32_t u32(const std::uint8_t* vBytes) {
    return static_cast<std::uint32_t>(vBytes[0]) | (static_cast<std::uint32_t>(vBytes[1]) << 8) |
           (static_cast<std::uint32_t>(vBytes[2]) << 16) |
           (static_cast<std::uint32_t>(vBytes[3]) << 24);
}

/// The 32-bit two's complement number these bits stand for (0xFFFFFFFF -> -1).
constexpr std::int32_t signed32(std::uint32_t vBits) {
    return vBits >= 0x80000000u ? static_cast<std::int32_t>(vBits - 0x80000000u) - 0x7FFFFFFF - 1
                                : static_cast<std::int32_t>(vBits);
}

constexpr std::int32_t s32(const std::uint8_t* vBytes) { return signed32(u32(vBytes)); }

/// Writes the four bytes of a 32-bit two's complement value, low byte first.
constexpr void putS32(std::uint8_t* vBytes, std::int32_t vValue) {
    const auto lValue = static_cast<std::uint32_t>(vValue);
    vBytes[0] = static_cast<std::uint8_t>(lValue & 0xFFu);
    vBytes[1] = static_cast<std::uint8_t>((lValue >> 8) & 0xFFu);
    vBytes[2] = static_cast<std::uint8_t>((lValue >> 16) & 0xFFu);
    vBytes[3] = static_cast<std::uint8_t>((lValue >> 24) & 0xFFu);
}

constexpr void putU16(std::uint8_t* vBytes, unsigned int vValue) {
    vBytes[0] = static_cast<std::uint8_t>(vValue & 0xFFu);
    vBytes[1] = static_cast<std::uint8_t>((vValue >> 8) & 0xFFu);
}

/// High byte first.
constexpr unsigned int u16be(const std::uint8_t* vBytes) {
    return (static_cast<unsigned int>(vBytes[0]) << 8) | static_cast<unsigned int>(vBytes[1]);
}

constexpr int s16be(const std::uint8_t* vBytes) { return signed16(u16be(vBytes)); }

constexpr std::uint32_t u32be(const std::uint8_t* vBytes) {
    return (static_cast<std::uint32_t>(vBytes[0]) << 24) |
           (static_cast<std::uint32_t>(vBytes[1]) << 16) |
           (static_cast<std::uint32_t>(vBytes[2]) << 8) | static_cast<std::uint32_t>(vBytes[3]);
}

constexpr std::int32_t s32be(const std::uint8_t* vBytes) { return signed32(u32be(vBytes)); }

constexpr void putU16be(std::uint8_t* vBytes, unsigned int vValue) {
    vBytes[0] = static_cast<std::uint8_t>((vValue >> 8) & 0xFFu);
    vBytes[1] = static_cast<std::uint8_t>(vValue & 0xFFu);
}

} // namespace Ostrel::Bytes
