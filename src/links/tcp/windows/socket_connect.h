#pragma once

#include <chrono>

#include <winsock2.h>

namespace Comm {

/// Connects a fresh socket (TCP, RFCOMM) without blocking past vTimeout and leaves it
/// non-blocking. Returns 0, or the Winsock error of the failure (WSAETIMEDOUT when the time ran
/// out).
int connectWithin(SOCKET vSocket, const sockaddr* vAddress, int vSize,
                  std::chrono::milliseconds vTimeout);

} // namespace Comm
