/*
 * Turns the error number of a failed Bluetooth connect into an outcome code and a message with
 * advice. Errors are grouped by what the user can do about them, so several numbers share one
 * text. The number comes in as a parameter, and the global errno is not read.
 */
#include "links/bluetooth/bluetooth_errors.h"

#include <ostrel/system_error.h>

#include <cerrno>

namespace Comm {

LinkOpening bluetoothConnectFailure(int vErrno, const std::string& vAddressText) {
    const std::string lBrick = "the brick at " + vAddressText;
    switch (vErrno) {
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   lBrick + " does not answer over Bluetooth: is it switched on "
                                            "and in range?");
    // A refusal gets the same code as silence, NotFound; only the message tells the two apart.
    case ECONNREFUSED:
        return LinkOpening::failed(OutcomeCode::NotFound,
                                   lBrick + " refused the connection: is its Bluetooth switched "
                                            "on (Bluetooth menu, On/Off) and is it paired?");
    case EBUSY:
        return LinkOpening::failed(
            OutcomeCode::OpenFailed,
            lBrick + " is already connected from this computer: close the other program or "
                     "the rfcomm connection that holds it, or use that rfcomm device with "
                     "serial:///dev/rfcommN");
    // These four share one remedy, pairing anew, and are the only errors reported as
    // PermissionDenied.
    case EACCES:
    case EBADE:
    case EKEYREJECTED:
    case EKEYEXPIRED:
        return LinkOpening::failed(
            OutcomeCode::PermissionDenied,
            lBrick + " refused the pairing: remove it and pair again (bluetoothctl remove " +
                vAddressText + ", then pair " + vAddressText +
                ", PIN 1234 on the brick; docs/links.md, Bluetooth)");
    // No specific advice fits here, so the system's own error text is included as the clue to the
    // cause.
    default:
        return LinkOpening::failed(OutcomeCode::OpenFailed,
                                   "cannot connect to " + lBrick +
                                       " over Bluetooth: " + errnoText(vErrno));
    }
}

} // namespace Comm
