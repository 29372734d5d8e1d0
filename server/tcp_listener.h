#pragma once

#include "unique_fd.h"

#include <cstdint>
#include <string>

namespace Serve {

/// A listening TCP socket, or why there is none.
struct TcpListener {
    UniqueFd fd;            ///< Non-blocking; invalid when opening failed.
    std::uint16_t port = 0; ///< The port actually bound.
    bool loopback = false;  ///< Bound to a loopback address only.
    std::string error;      ///< Why opening failed; empty on success.
};

/// Listens on `vHost`:`vPort` (port 0: the system chooses). The host is a name or a numeric
/// IPv4/IPv6 address; the first address it resolves to that can be bound is used.
TcpListener openTcpListener(const std::string& vHost, std::uint16_t vPort);

/// Whether every address `vHost` resolves to is a loopback address; false when it does not
/// resolve, so that a doubt always counts as reachable from the network.
bool namesLoopback(const std::string& vHost);

} // namespace Serve
