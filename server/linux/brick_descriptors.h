#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Serve {

/// What an NXT tells a USB host about itself, as its firmware does: vendor 0694, product 0002,
/// a serial-number string and no other, one self-powered configuration with one vendor
/// interface and two bulk endpoints.
constexpr std::uint8_t kBrickOutEndpoint = 0x01;
constexpr std::uint8_t kBrickInEndpoint = 0x82;
/// The brick's bulk endpoints take 64-byte packets; a controller at high speed needs 512.
constexpr std::uint16_t kFullSpeedPacket = 64;
constexpr std::uint16_t kHighSpeedPacket = 512;
constexpr std::uint8_t kBrickSerialIndex = 1;

std::array<std::uint8_t, 18> brickDeviceDescriptor();
/// The configuration descriptor with its interface and endpoints, for bulk packets of
/// `vPacket` bytes.
std::array<std::uint8_t, 32> brickConfiguration(std::uint16_t vPacket);
std::array<std::uint8_t, 7> brickEndpoint(std::uint8_t vAddress, std::uint16_t vPacket);
/// String descriptor 0: the languages (US English).
std::array<std::uint8_t, 4> brickLanguages();
/// A string descriptor of ASCII text (the serial number).
std::vector<std::uint8_t> stringDescriptor(const std::string& vText);

} // namespace Serve
