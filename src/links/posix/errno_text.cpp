#include <ostrel/system_error.h>

#include <cstring>

namespace Comm {
namespace {

// strerror_r comes in two flavours; overloads pick whichever this C library has.
[[maybe_unused]] const char* pick(int vResult, const char* vBuffer) {
    return vResult == 0 ? vBuffer : "unknown error";
}
[[maybe_unused]] const char* pick(const char* vResult, const char*) { return vResult; }

} // namespace

std::string errnoText(int vErrno) {
    char lBuffer[128] = {};
    return pick(strerror_r(vErrno, lBuffer, sizeof lBuffer), lBuffer);
}

} // namespace Comm
