#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Comm {

/// A Bluetooth device address in the order it is written, "00:16:53:AA:BB:CC" being
/// {0x00, 0x16, 0x53, 0xAA, 0xBB, 0xCC}.
using BluetoothAddress = std::array<std::uint8_t, 6>;

/// Reads "XX:XX:XX:XX:XX:XX" (hex digits in either case); false for anything else, which is
/// then taken as a brick name.
bool parseBluetoothAddress(const std::string& vText, BluetoothAddress& vAddress);

/// "00:16:53:AA:BB:CC".
std::string formatBluetoothAddress(const BluetoothAddress& vAddress);

/// A device an inquiry found.
struct BluetoothDevice {
    BluetoothAddress address{};
    std::uint32_t classOfDevice = 0;
};

/// True for a device that announces itself as a toy robot or carries LEGO's address prefix.
bool looksLikeNxt(const BluetoothDevice& vDevice);

/// The first device that looks like a brick, if any.
std::optional<std::size_t> firstBrick(const std::vector<BluetoothDevice>& vDevices);

/// The order in which to ask devices for their names when looking for a brick by name:
/// likely bricks first, the others after them, each group in the order found.
std::vector<std::size_t> nameQueryOrder(const std::vector<BluetoothDevice>& vDevices);

} // namespace Comm
