#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Ostrel {

/// One entry of a brick's Bluetooth tables (its known contacts, or its connections): the
/// device's name and the kind of device its class says it is (0 for an empty entry).
struct BluetoothDevice {
    std::string name;
    std::uint8_t deviceType = 0;

    bool isEmpty() const { return name.empty(); }
};

/// An entry of the data log a running program writes, as the brick holds it.
struct DatalogEntry {
    static constexpr std::size_t kCapacity = 60;
    std::array<std::uint8_t, kCapacity> bytes{};
    std::size_t size = 0;
};

} // namespace Ostrel
