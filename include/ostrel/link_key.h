#pragma once

#include <ostrel/export.h>

#include <cstddef>
#include <string>

// The secret a served brick may ask of its clients, as a tcp:// link carries it (`key=`): for a
// server on the library that checks the keys it is given by the rules clients are held to.
namespace Comm {

/// The shortest and longest key a server takes; a key is made of letters, digits and `-._~`,
/// so that it goes into a URI as it is.
constexpr std::size_t kShortestKey = 12;
constexpr std::size_t kLongestKey = 64;

/// Why `vKey` cannot be a server's key, or "" when it can. Never quotes the key.
OSTREL_API std::string keyProblem(const std::string& vKey);

/// The URI with the value of a `key=` part replaced by `***`, for showing it.
OSTREL_API std::string withoutKey(const std::string& vUri);

} // namespace Comm
