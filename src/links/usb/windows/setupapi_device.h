#pragma once

#include "links/usb/usb_api.h"

#include <string>

namespace Comm {

/// What SetupAPI says about a USB device, read into the link's terms.

/// The vendor and product id in a device's interface path or instance id
/// ("\\?\usb#vid_0694&pid_0002#001653aabbcc#{...}", either case); false when it has none.
bool readUsbIds(const std::string& vPath, UsbDeviceEntry& vEntry);

/// The hub and port of a location text ("Port_#0004.Hub_#0001"), as the entry's bus and
/// address, the nearest Windows has to them; the entry is left alone when the text is another.
void readUsbLocation(const std::string& vLocation, UsbDeviceEntry& vEntry);

/// Whether a device's driver service is WinUSB, the one driver the USB link can open.
bool isWinusbService(const std::string& vService);

} // namespace Comm
