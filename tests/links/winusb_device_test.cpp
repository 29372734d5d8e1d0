// What the WinUSB link reads from SetupAPI about a device: its ids, its place, its driver.
#include "links/usb/windows/setupapi_device.h"

#include <gtest/gtest.h>

namespace {

TEST(SetupapiDeviceTest, IdsComeFromTheInterfacePathInEitherCase) {
    struct Case {
        const char* path;
        bool ok;
        std::uint16_t vendor;
        std::uint16_t product;
    };
    // The accepted paths cover both letter cases of the markers and of the hexadecimal digits. The
    // refused ones have no ids at all, a digit "g" that is not hexadecimal, and a product id cut
    // off after two of its four digits.
    const Case lCases[] = {
        {"\\\\?\\usb#vid_0694&pid_0002#001653aabbcc#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true,
         0x0694, 0x0002},
        {"\\\\?\\USB#VID_046D&PID_C077#5&1A2B3C4D&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", true,
         0x046D, 0xC077},
        {"\\\\?\\usb#root_hub30#4&2f4e1b1c&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}", false, 0, 0},
        {"\\\\?\\usb#vid_06g4&pid_0002#x", false, 0, 0},
        {"\\\\?\\usb#vid_0694&pid_00", false, 0, 0},
    };
    for (const Case& lCase : lCases) {
        Comm::UsbDeviceEntry lEntry;
        EXPECT_EQ(Comm::readUsbIds(lCase.path, lEntry), lCase.ok) << lCase.path;
        // After a refusal only the return value counts; what the entry then holds is left open.
        if (lCase.ok) {
            EXPECT_EQ(lEntry.vendorId, lCase.vendor) << lCase.path;
            EXPECT_EQ(lEntry.productId, lCase.product) << lCase.path;
        }
    }
}

// The order is swapped: the hub, named second, becomes the bus (1), and the port, named first,
// becomes the address (4).
TEST(SetupapiDeviceTest, HubAndPortStandForBusAndAddress) {
    Comm::UsbDeviceEntry lEntry;
    Comm::readUsbLocation("Port_#0004.Hub_#0001", lEntry);
    EXPECT_EQ(lEntry.bus, 1);
    EXPECT_EQ(lEntry.address, 4);
    // Anything else leaves the entry as it was.
    for (const char* lOther :
         {"", "0000.0014.0000.001.000.000.000.000.000", "Port_#0300.Hub_#0001"}) {
        Comm::UsbDeviceEntry lUntouched;
        // A preset 9 reveals any write, even of zero. With port 300 refused, the valid hub 1
        // beside it must not be stored either.
        lUntouched.bus = 9;
        Comm::readUsbLocation(lOther, lUntouched);
        EXPECT_EQ(lUntouched.bus, 9) << lOther;
        EXPECT_EQ(lUntouched.address, 0) << lOther;
    }
}

TEST(SetupapiDeviceTest, OnlyWinusbIsADriverTheLinkOpens) {
    EXPECT_TRUE(Comm::isWinusbService("WinUSB"));
    EXPECT_TRUE(Comm::isWinusbService("WINUSB"));
    // Letter case is ignored but the whole name must match: "WinUSB2" merely begins with it.
    for (const char* lOther : {"", "usbccgp", "libusbK", "WinUSB2", "wineusb"}) {
        EXPECT_FALSE(Comm::isWinusbService(lOther)) << lOther;
    }
}

} // namespace
