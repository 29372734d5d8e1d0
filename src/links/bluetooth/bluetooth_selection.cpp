/*
 * Holds the decisions of the Bluetooth search that need no radio: reading and writing addresses,
 * telling bricks from other devices, and choosing whom to try first. The functions work on values
 * passed in and keep no state. Results are indexes into the caller's device list, so they hold
 * only while that list is unchanged.
 */
#include "links/bluetooth/bluetooth_selection.h"

#include <cctype>
#include <cstdio>

namespace Comm {
namespace {

// LEGO's prefix for the NXT's Bluetooth module.
constexpr BluetoothAddress kNxtPrefix{0x00, 0x16, 0x53, 0, 0, 0};
// Major class "toy", minor class "robot"; the service bits around them vary.
constexpr std::uint32_t kDeviceClassMask = 0x001FFC;
// Masking drops the service bits: 0x200804 & 0x001FFC leaves 0x000804, a match.
constexpr std::uint32_t kToyRobot = 0x000804;

int hexValue(char vChar) {
    if (!std::isxdigit(static_cast<unsigned char>(vChar))) {
        return -1;
    }
    return std::isdigit(static_cast<unsigned char>(vChar))
               ? vChar - '0'
               : std::tolower(static_cast<unsigned char>(vChar)) - 'a' + 10;
}

} // namespace

bool parseBluetoothAddress(const std::string& vText, BluetoothAddress& vAddress) {
    // Six pairs and five colons make 17 characters. This check keeps the indexes below in range,
    // the last pair being at 15 and 16.
    if (vText.size() != 17) {
        return false;
    }
    // Filled apart from vAddress, which thus stays untouched when the text proves invalid halfway.
    BluetoothAddress lAddress{};
    for (std::size_t lByte = 0; lByte < lAddress.size(); ++lByte) {
        const std::size_t lAt = lByte * 3;
        const int lHigh = hexValue(vText[lAt]);
        const int lLow = hexValue(vText[lAt + 1]);
        // The last pair has no colon after it, hence the test for lByte < 5 before looking at lAt
        // + 2.
        if (lHigh < 0 || lLow < 0 || (lByte < 5 && vText[lAt + 2] != ':')) {
            return false;
        }
        lAddress[lByte] = static_cast<std::uint8_t>(lHigh * 16 + lLow);
    }
    vAddress = lAddress;
    return true;
}

std::string formatBluetoothAddress(const BluetoothAddress& vAddress) {
    // 17 characters and the terminating zero.
    char lText[18];
    std::snprintf(lText, sizeof lText, "%02X:%02X:%02X:%02X:%02X:%02X", vAddress[0], vAddress[1],
                  vAddress[2], vAddress[3], vAddress[4], vAddress[5]);
    return lText;
}

bool looksLikeNxt(const BluetoothDevice& vDevice) {
    const bool lLegoPrefix = vDevice.address[0] == kNxtPrefix[0] &&
                             vDevice.address[1] == kNxtPrefix[1] &&
                             vDevice.address[2] == kNxtPrefix[2];
    return lLegoPrefix || (vDevice.classOfDevice & kDeviceClassMask) == kToyRobot;
}

std::optional<std::size_t> firstBrick(const std::vector<BluetoothDevice>& vDevices) {
    for (std::size_t lIndex = 0; lIndex < vDevices.size(); ++lIndex) {
        if (looksLikeNxt(vDevices[lIndex])) {
            return lIndex;
        }
    }
    return std::nullopt;
}

std::vector<std::size_t> nameQueryOrder(const std::vector<BluetoothDevice>& vDevices) {
    std::vector<std::size_t> lOrder;
    // One pass per group keeps the order found within each: for a phone, a brick and another brick
    // the result is 1, 2, 0.
    for (const bool lBricks : {true, false}) {
        for (std::size_t lIndex = 0; lIndex < vDevices.size(); ++lIndex) {
            if (looksLikeNxt(vDevices[lIndex]) == lBricks) {
                lOrder.push_back(lIndex);
            }
        }
    }
    return lOrder;
}

} // namespace Comm
