#pragma once

#include "link_opening.h"
#include "link_uri.h"

namespace Comm {

/// Opens a serial device file (an rfcomm device bound to a brick, a tty) exactly as named,
/// puts it in raw mode (no echo, no CR/LF or flow-control translation) and frames telegrams
/// as over Bluetooth.
///
/// Errors: NotFound (no such file), PermissionDenied, OpenFailed (not a character device or
/// not a terminal, or another failure), each naming the path.
LinkOpening openSerialLink(const SerialTarget& vTarget);

} // namespace Comm
