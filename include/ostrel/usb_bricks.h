#pragma once

#include <ostrel/export.h>

#include <string>
#include <vector>

namespace Comm {

/// An NXT brick on USB, as the USB link finds it.
struct UsbBrickFound {
    /// Where it is, as the USB link's messages name it: "001/004" is bus/device on Linux,
    /// hub/port on Windows.
    std::string where;
    std::string serial;  ///< Its serial number; empty when the device could not be opened.
    bool usable = false; ///< usb:// can open it: it was opened and closed again just now.
    /// Bound to a driver usb:// cannot use (Windows: any but WinUSB); `why` names the driver.
    bool otherDriver = false;
    std::string why; ///< Why it could not be opened, in the system's words; empty when usable.
};

/// Every NXT brick on USB (vendor 0x0694, product 0x0002). Each is opened for a moment to
/// read its serial number, so a brick another program holds shows up as not usable. Empty
/// when the bus cannot be listed or this build has no USB link.
OSTREL_API std::vector<UsbBrickFound> listUsbBricks();

} // namespace Comm
