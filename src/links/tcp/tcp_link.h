#pragma once

#include "links/link_opening.h"
#include "links/link_uri.h"

namespace Comm {

/// Connects to a brick (or a served virtual brick) over TCP; telegrams are framed as over
/// Bluetooth. Connecting gives up after a few seconds.
LinkOpening openTcpLink(const TcpTarget& vTarget);

} // namespace Comm
