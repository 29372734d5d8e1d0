#pragma once

#include <ostrel/i2c_device.h>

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

} // namespace Ostrel
