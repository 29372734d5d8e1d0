/*
 * Reads device details out of Windows text: vendor and product ids from a device path, hub and
 * port numbers from a location string, and whether a service name is WinUSB's. Text is lowercased
 * first, so upper and lower case match alike.
 */
#include "links/usb/windows/setupapi_device.h"

#include <algorithm>
#include <cctype>

namespace Comm {
namespace {

std::string lowered(std::string vText) {
    std::transform(vText.begin(), vText.end(), vText.begin(),
                   [](unsigned char vChar) { return static_cast<char>(std::tolower(vChar)); });
    return vText;
}

// The number of exactly vDigits digits (hex or decimal) after vKey in vText, or -1.
long numberAfter(const std::string& vText, const std::string& vKey, std::size_t vDigits,
                 int vBase) {
    const std::size_t lAt = vText.find(vKey);
    if (lAt == std::string::npos || lAt + vKey.size() + vDigits > vText.size()) {
        return -1;
    }
    // Builds the value digit by digit: "0694" in base 16 goes 0, 6, 105, 1684. Only lowercase hex
    // letters count, so callers pass lowered text.
    long lValue = 0;
    for (std::size_t lIndex = 0; lIndex < vDigits; ++lIndex) {
        const char lChar = vText[lAt + vKey.size() + lIndex];
        const int lDigit = std::isdigit(static_cast<unsigned char>(lChar)) ? lChar - '0'
                           : vBase == 16 && lChar >= 'a' && lChar <= 'f'   ? lChar - 'a' + 10
                                                                           : -1;
        if (lDigit < 0) {
            return -1;
        }
        lValue = lValue * vBase + lDigit;
    }
    return lValue;
}

} // namespace

bool readUsbIds(const std::string& vPath, UsbDeviceEntry& vEntry) {
    const std::string lPath = lowered(vPath);
    const long lVendor = numberAfter(lPath, "vid_", 4, 16);
    const long lProduct = numberAfter(lPath, "pid_", 4, 16);
    if (lVendor < 0 || lProduct < 0) {
        return false;
    }
    // Four hex digits reach at most 0xFFFF, so the casts lose nothing.
    vEntry.vendorId = static_cast<std::uint16_t>(lVendor);
    vEntry.productId = static_cast<std::uint16_t>(lProduct);
    return true;
}

// "Port_#0002.Hub_#0003" gives bus 3 and address 2. When a number is missing or does not fit a
// byte, vEntry keeps its values.
void readUsbLocation(const std::string& vLocation, UsbDeviceEntry& vEntry) {
    const std::string lLocation = lowered(vLocation);
    const long lPort = numberAfter(lLocation, "port_#", 4, 10);
    const long lHub = numberAfter(lLocation, "hub_#", 4, 10);
    if (lPort < 0 || lHub < 0 || lPort > 255 || lHub > 255) {
        return;
    }
    vEntry.bus = static_cast<std::uint8_t>(lHub);
    vEntry.address = static_cast<std::uint8_t>(lPort);
}

bool isWinusbService(const std::string& vService) { return lowered(vService) == "winusb"; }

} // namespace Comm
