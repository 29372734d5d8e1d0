#include "devices/sensor/identity_check.h"

#include <cstdio>

namespace Ostrel {
namespace {

std::string hexAddress(int vAddress) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02X", static_cast<unsigned int>(vAddress & 0xFF));
    return lText;
}

bool isOneOf(std::string_view vFound, std::string_view vChoices) {
    while (!vChoices.empty()) {
        const std::size_t lBar = vChoices.find('|');
        if (vChoices.substr(0, lBar) == vFound) {
            return true;
        }
        vChoices.remove_prefix(lBar == std::string_view::npos ? vChoices.size() : lBar + 1);
    }
    return false;
}

} // namespace

std::string checkIdentity(I2cDevice& vDevice, std::string_view vVendors,
                          std::string_view vDeviceType, std::string_view vName,
                          std::optional<I2cIdentity>& vFound) {
    vFound.reset();
    const std::string lName(vName);
    const std::string lWhere = "port " + std::to_string(vDevice.port() + 1) + " at address " +
                               hexAddress(vDevice.address());
    if (!vDevice.isUsable()) {
        return "no " + lName + " can be reached on " + lWhere;
    }
    const std::string lNoAnswer =
        "no I2C device answered on " + lWhere + "; is the " + lName + " plugged in?";
    if (!vDevice.setUpPort()) {
        return lNoAnswer;
    }
    if (vVendors.empty()) {
        // A device with no identity registers: one read of its first register shows it is there.
        std::uint8_t lFirst = 0;
        return vDevice.readRegisters(0x00, &lFirst, 1) ? "" : lNoAnswer;
    }
    if (!(vFound = vDevice.identify())) {
        return lNoAnswer;
    }
    if (isOneOf(vFound->vendor, vVendors) && vFound->deviceType == vDeviceType) {
        return "";
    }
    const std::string lFound = vFound->vendor.empty() && vFound->deviceType.empty()
                                   ? "a device without identity"
                                   : vFound->vendor + " " + vFound->deviceType;
    return lWhere + " has " + lFound + ", not a " + lName;
}

} // namespace Ostrel
