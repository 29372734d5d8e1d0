#pragma once

#include "links/usb/usb_api.h"

#include <memory>

namespace Comm {

/// The UsbApi that calls libusb-1.0, with a libusb context of its own (never the default
/// one), so that links on several threads share no state.
std::unique_ptr<UsbApi> makeLibusbApi();

} // namespace Comm
