#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Serve {

/// What a controller must be to be taken for a brick: its name and address.
struct ControllerIdentity {
    std::array<std::uint8_t, 6> address{}; ///< As the brick reports it: most significant first.
    std::string error;                     ///< Why it could not be set up; empty on success.
};

/// Sets up Bluetooth controller hci`vIndex` through the kernel's management interface as an NXT
/// is: named `vName`, device class toy/robot, legacy PIN pairing only (no Secure Simple
/// Pairing), connectable, bondable and discoverable, powered. Needs root (CAP_NET_ADMIN).
ControllerIdentity presentAsBrick(int vIndex, const std::string& vName);

/// Sets the brick's class and name on hci`vIndex` again: bluetoothd gives a controller that
/// powers on the computer's own (its hostname plugin), and may do so after presentAsBrick().
/// Returns an empty string on success, otherwise why not.
std::string restateBrickIdentity(int vIndex, const std::string& vName);

} // namespace Serve
