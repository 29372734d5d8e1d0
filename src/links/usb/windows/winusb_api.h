#pragma once

#include "links/usb/usb_api.h"

#include <memory>

namespace Comm {

/// The UsbApi of Windows: devices listed through SetupAPI (the USB device interface), opened
/// with CreateFile and WinUSB. Only a device whose driver is WinUSB is opened; any other (LEGO's
/// own driver, none at all, wine's) answers NoDriver before WinUSB is called.
std::unique_ptr<UsbApi> makeWinusbApi();

} // namespace Comm
