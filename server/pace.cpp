/*
 * Maps a pace name to its constants by exact, case-sensitive comparison, so "USB" gives nullopt.
 */
#include "pace.h"

namespace Serve {

std::optional<Pace> parsePace(const std::string& vName) {
    if (vName == "usb") {
        return kUsbPace;
    }
    if (vName == "bluetooth") {
        return kBluetoothPace;
    }
    if (vName == "none") {
        return kNoPace;
    }
    return std::nullopt;
}

} // namespace Serve
