#pragma once

#include <ostrel/i2c_device.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ostrel {

/// Sets the port up for a digital sensor and checks who answers: "" when the vendor is one of
/// `vVendors` (separated by '|') and the device type is `vDeviceType`, or, with no vendors, when
/// anything answers at the address at all; otherwise one sentence saying what was found
/// instead of the `vName`. `vFound` gets the identity read.
std::string checkIdentity(I2cDevice& vDevice, std::string_view vVendors,
                          std::string_view vDeviceType, std::string_view vName,
                          std::optional<I2cIdentity>& vFound);

/// Checks a chip that tells what it is by one register rather than identity strings: "" when
/// register `vRegister` reads `vExpected` under `vMask`, otherwise one sentence saying what was
/// found instead of the `vName`. Sets the port up first when `vSetUpPort`.
std::string checkChip(I2cDevice& vDevice, std::uint8_t vRegister, std::uint8_t vMask,
                      std::uint8_t vExpected, std::string_view vName, bool vSetUpPort);

} // namespace Ostrel
