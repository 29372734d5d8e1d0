/*
 * Finds out whether the expected sensor sits at a port and address, answering with an empty string
 * for yes or a sentence for no. checkIdentity() compares identity strings, checkChip() one masked
 * register. Both test isUsable() first and set up the port before reading, though checkChip()
 * leaves the setup to its caller when vSetUpPort is false.
 */
#include "devices/sensor/identity_check.h"

#include <cstdio>

namespace Ostrel {
namespace {

std::string hexByte(int vByte) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02X", static_cast<unsigned int>(vByte & 0xFF));
    return lText;
}

// Walks the list one entry at a time and compares whole entries, case included: with
// "HiTechnc|HITECHNC", "HITECHNC" matches on the second pass and "HiTech" not at all.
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

std::string whereOf(const I2cDevice& vDevice) {
    // The text counts ports from 1, while the device counts them from 0.
    return "port " + std::to_string(vDevice.port() + 1) + " at address " +
           hexByte(vDevice.address());
}

std::string noAnswer(const I2cDevice& vDevice, const std::string& vName) {
    return "no I2C device answered on " + whereOf(vDevice) + "; is the " + vName + " plugged in?";
}

std::string unreachable(const I2cDevice& vDevice, const std::string& vName) {
    return "no " + vName + " can be reached on " + whereOf(vDevice);
}

} // namespace

std::string checkIdentity(I2cDevice& vDevice, std::string_view vVendors,
                          std::string_view vDeviceType, std::string_view vName,
                          std::optional<I2cIdentity>& vFound) {
    // Cleared first, so an early return never leaves the identity of an earlier check behind.
    vFound.reset();
    const std::string lName(vName);
    if (!vDevice.isUsable()) {
        return unreachable(vDevice, lName);
    }
    const std::string lNoAnswer = noAnswer(vDevice, lName);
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
    // A mismatch keeps vFound filled, so the caller can still see what answered.
    if (isOneOf(vFound->vendor, vVendors) && vFound->deviceType == vDeviceType) {
        return "";
    }
    const std::string lFound = vFound->vendor.empty() && vFound->deviceType.empty()
                                   ? "a device without identity"
                                   : vFound->vendor + " " + vFound->deviceType;
    return whereOf(vDevice) + " has " + lFound + ", not a " + lName;
}

std::string checkChip(I2cDevice& vDevice, std::uint8_t vRegister, std::uint8_t vMask,
                      std::uint8_t vExpected, std::string_view vName, bool vSetUpPort) {
    const std::string lName(vName);
    if (!vDevice.isUsable()) {
        return unreachable(vDevice, lName);
    }
    std::uint8_t lFound = 0;
    if ((vSetUpPort && !vDevice.setUpPort()) || !vDevice.readRegisters(vRegister, &lFound, 1)) {
        return noAnswer(vDevice, lName);
    }
    // vExpected must have no bits outside vMask, or nothing can match. With mask 0xF0 and expected
    // 0xD0, a reading of 0xD4 passes.
    if ((lFound & vMask) == vExpected) {
        return "";
    }
    return whereOf(vDevice) + " has a device whose register " + hexByte(vRegister) + " reads " +
           hexByte(lFound) + ", not the " + lName;
}

} // namespace Ostrel
