#pragma once

#include <string>

namespace Ostrel {

// The brick's names are 8-bit Windows-1252 text; the library's strings are UTF-8.

/// UTF-8 to Windows-1252; characters it cannot hold, and broken UTF-8, become '?'.
std::string utf8ToCp1252(const std::string& vUtf8);

/// Windows-1252 to UTF-8; the five bytes the code page leaves undefined become U+FFFD.
std::string cp1252ToUtf8(const std::string& vCp1252);

} // namespace Ostrel
