#pragma once

#include "links/link_opening.h"
#include "links/link_uri.h"

#include <chrono>

namespace Comm {

/// Paging a brick takes up to about five seconds; a PIN prompt on first contact needs more.
constexpr std::chrono::milliseconds kBluetoothConnectTimeout{10000};
/// Each change of direction costs about 30 ms, a request with reply 60 ms or more.
constexpr std::chrono::milliseconds kBluetoothReplyTimeout{1000};

/// Connects to a brick over Bluetooth (RFCOMM channel 1, telegrams framed with a 2-byte
/// length). The target is an address ("00:16:53:AA:BB:CC"), a brick name, found by an inquiry
/// and remote-name requests, or empty for the first brick the inquiry finds. Finding and
/// connecting are bounded in time (some seconds each).
///
/// Errors: NotFound "no Bluetooth adapter" at once when the host has none switched on;
/// NotFound when no brick (of that name) answers the inquiry or the connection is refused;
/// OpenFailed for other failures, each with the root cause.
LinkOpening openBluetoothLink(const BluetoothTarget& vTarget);

} // namespace Comm
