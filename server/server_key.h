#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Serve {

/// Whether the `vLength` bytes at `vGiven` are the key `vKey`, in a time that depends on the
/// lengths alone, never on how much of the key was right.
bool sameKey(const std::string& vKey, const std::uint8_t* vGiven, std::size_t vLength);

/// Why `vKey` cannot be a server's key (12 to 64 letters, digits and `-._~`, so that it goes
/// into a tcp:// link as it is), or "". Never quotes the key.
std::string keyProblem(const std::string& vKey);

/// A new key of 24 letters and digits (about 143 bits) from the system's random source.
std::string newKey();

} // namespace Serve
