#pragma once

#include "links/link_opening.h"
#include "links/link_uri.h"

#include <chrono>
#include <functional>

namespace Comm {

/// Where the Bluetooth connection behind an rfcomm device stands.
enum class RfcommState {
    NotRfcomm,  ///< Any other serial device: nothing to wait for.
    Connecting, ///< The kernel is paging the brick or setting up the channel.
    Connected,
    Down, ///< The connection failed or was never started.
};

/// Asks the kernel about the rfcomm device open as `vFd` (NotRfcomm for any other device).
RfcommState queryRfcommState(int vFd);

using RfcommStateQuery = std::function<RfcommState(int vFd)>;

/// Opens a serial device file (an rfcomm device bound to a brick, a tty) exactly as named and
/// for this program alone, puts it in raw mode (no echo, no CR/LF, parity or flow-control
/// handling) and frames telegrams as over Bluetooth. On an rfcomm device it first waits up to
/// the Bluetooth connect time-out for the connection that opening it started.
///
/// Errors: NotFound (no such file, or the brick did not accept the connection),
/// PermissionDenied, OpenFailed (not a character device or not a terminal, in use by another
/// program, or another failure), each naming the path.
LinkOpening openSerialLink(const SerialTarget& vTarget);

/// The same, with the rfcomm state query and the connect time-out given (tests script them).
LinkOpening openSerialLink(const SerialTarget& vTarget, const RfcommStateQuery& vQuery,
                           std::chrono::milliseconds vConnectTimeout);

} // namespace Comm
