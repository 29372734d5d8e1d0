#pragma once

#include "link_opening.h"
#include "link_uri.h"

namespace Comm {

/// Connects to a brick (or a served virtual brick) over TCP; telegrams are framed as over
/// Bluetooth. Connecting gives up after a few seconds.
LinkOpening openTcpLink(const TcpTarget& vTarget);

} // namespace Comm
