#pragma once

#include "links/link_opening.h"

#include <string>

namespace Comm {

/// Why connecting to the brick at `vAddressText` failed with `vErrno`, in words that say what
/// to do about it (switch it on, pair it again, free the channel).
LinkOpening bluetoothConnectFailure(int vErrno, const std::string& vAddressText);

} // namespace Comm
