/*
 * Turns an errno value into text, with a fallback when strerror_s fails.
 */
#include <ostrel/system_error.h>

#include <cstring>

namespace Comm {

std::string errnoText(int vErrno) {
    char lBuffer[128] = {};
    return strerror_s(lBuffer, sizeof lBuffer, vErrno) == 0 ? lBuffer : "unknown error";
}

} // namespace Comm
