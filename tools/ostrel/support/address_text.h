#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Cli {

/// A brick's Bluetooth address as people write it: "00:16:53:0A:7E:51".
std::string addressText(const std::array<std::uint8_t, 6>& vAddress);
/// The same address as the brick's USB serial number gives it: "0016530A7E51".
std::string usbSerialText(const std::array<std::uint8_t, 6>& vAddress);

} // namespace Cli
