#pragma once

#include <chrono>
#include <sys/socket.h>

namespace Comm {

/// Connects a fresh socket without blocking past vTimeout and leaves it non-blocking.
/// Returns 0, or the errno value of the failure (ETIMEDOUT when the time ran out).
int connectWithin(int vFd, const sockaddr* vAddress, socklen_t vSize,
                  std::chrono::milliseconds vTimeout);

} // namespace Comm
