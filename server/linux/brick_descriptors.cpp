#include "brick_descriptors.h"

#include <linux/usb/ch9.h>

namespace Serve {

std::array<std::uint8_t, 18> brickDeviceDescriptor() {
    // No manufacturer or product string: the brick names itself by its serial number alone.
    return {18, USB_DT_DEVICE,     0x00, 0x02, 0, 0, 0, 8, 0x94, 0x06, 0x02, 0x00, 0, 0, 0,
            0,  kBrickSerialIndex, 1};
}

std::array<std::uint8_t, 32> brickConfiguration(std::uint16_t vPacket) {
    const std::array<std::uint8_t, 7> lOut = brickEndpoint(kBrickOutEndpoint, vPacket);
    const std::array<std::uint8_t, 7> lIn = brickEndpoint(kBrickInEndpoint, vPacket);
    std::array<std::uint8_t, 32> lBytes = {
        9, USB_DT_CONFIG,    32, 0, 1, 1,    0,    0xC0, 0, // configuration 1, self-powered
        9, USB_DT_INTERFACE, 0,  0, 2, 0xFF, 0xFF, 0xFF, 0, // interface 0, vendor's own
    };
    for (std::size_t lAt = 0; lAt < 7; ++lAt) {
        lBytes[18 + lAt] = lOut[lAt];
        lBytes[25 + lAt] = lIn[lAt];
    }
    return lBytes;
}

std::array<std::uint8_t, 7> brickEndpoint(std::uint8_t vAddress, std::uint16_t vPacket) {
    return {7,
            USB_DT_ENDPOINT,
            vAddress,
            USB_ENDPOINT_XFER_BULK,
            static_cast<std::uint8_t>(vPacket & 0xFF),
            static_cast<std::uint8_t>(vPacket >> 8),
            0};
}

std::array<std::uint8_t, 4> brickLanguages() { return {4, USB_DT_STRING, 0x09, 0x04}; }

std::vector<std::uint8_t> stringDescriptor(const std::string& vText) {
    std::vector<std::uint8_t> lBytes{static_cast<std::uint8_t>(2 + 2 * vText.size()),
                                     USB_DT_STRING};
    for (const char lChar : vText) {
        lBytes.push_back(static_cast<std::uint8_t>(lChar));
        lBytes.push_back(0);
    }
    return lBytes;
}

} // namespace Serve
