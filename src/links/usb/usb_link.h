#pragma once

#include "links/link_opening.h"
#include "links/link_uri.h"
#include "links/usb/usb_api.h"

#include <ostrel/usb_bricks.h>

#include <memory>
#include <vector>

namespace Comm {

/// Finds the brick the target names on USB (the first NXT when its serial is empty, otherwise
/// the one whose serial number matches, case aside), claims its interface and returns a link
/// that carries one telegram per bulk transfer. The link owns vApi and releases the interface
/// and closes the device when destroyed.
///
/// Errors: NotFound (no brick, or none with that serial), PermissionDenied (the udev rule is
/// missing), OpenFailed (busy, not bound to WinUSB on Windows, or another USB failure), each
/// with a sentence naming the device.
LinkOpening openUsbLink(const UsbTarget& vTarget, std::unique_ptr<UsbApi> vApi);

/// Every NXT brick vApi lists, each opened only to read its serial number and closed again.
std::vector<UsbBrickFound> usbBricksOn(UsbApi& vApi);

} // namespace Comm
