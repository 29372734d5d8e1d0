#pragma once

#include <ostrel/export.h>

#include <string>

// The operating system's words for its error codes, as the library's links report them: for a
// program on the library that reports failures of its own system calls the same way (a server).
namespace Comm {

/// The system's text for an errno value, safe to call from several threads at once.
OSTREL_API std::string errnoText(int vErrno);

#ifdef _WIN32
/// Windows' own text for an error code from GetLastError() or WSAGetLastError(), with the
/// number (the text alone is often too vague to search for).
OSTREL_API std::string windowsErrorText(unsigned long vCode);

/// Whether a Winsock error code means the connection is gone for good.
OSTREL_API bool isLostConnection(int vWsaError);
#endif

} // namespace Comm
