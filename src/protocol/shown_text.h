#pragma once

#include <string>

namespace Comm {

/// Text from outside (a URI, a path, a host name) as a message may quote it: cut to a length a
/// person can read, with "..." where it was cut.
std::string shownInMessage(const std::string& vText);

} // namespace Comm
