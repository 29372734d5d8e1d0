#pragma once

#include <cstddef>
#include <string>

namespace Cli {

/// What readPrivateFile() found.
enum class PrivateRead { Read, Missing, Failed };

/// Reads a short file that holds a secret, at most `vLimit` bytes, into `vText`. Refused (Failed,
/// with why in `vWhy`) when others than its owner, the user, may read or write it, when it is not
/// a plain file, or when it is longer.
PrivateRead readPrivateFile(const std::string& vPath, std::size_t vLimit, std::string& vText,
                            std::string& vWhy);

/// Creates a file that only the user may read and write, holding `vText`; never replaces one
/// that exists. Returns "" or why it failed, naming the path.
std::string writePrivateFile(const std::string& vPath, const std::string& vText);

} // namespace Cli
