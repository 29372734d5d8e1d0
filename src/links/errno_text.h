#pragma once

#include <string>

namespace Comm {

/// The system's text for an errno value, safe to call from several threads at once.
std::string errnoText(int vErrno);

} // namespace Comm
