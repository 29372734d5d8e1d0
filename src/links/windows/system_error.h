#pragma once

#include <string>

namespace Comm {

/// Windows' own text for an error code from GetLastError() or WSAGetLastError(), with the
/// number (the text alone is often too vague to search for).
std::string windowsErrorText(unsigned long vCode);

/// Whether a Winsock error code means the connection is gone for good.
bool isLostConnection(int vWsaError);

} // namespace Comm
