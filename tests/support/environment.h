#pragma once

#include <cstdlib>

namespace OstrelTest {

// Sets or removes a variable of this process's environment, on POSIX and on Windows alike.
inline void setEnvironment(const char* vName, const char* vValue) {
#ifdef _WIN32
    ::_putenv_s(vName, vValue);
#else
    ::setenv(vName, vValue, 1);
#endif
}

inline void unsetEnvironment(const char* vName) {
#ifdef _WIN32
    // An empty value removes the variable.
    ::_putenv_s(vName, "");
#else
    ::unsetenv(vName);
#endif
}

} // namespace OstrelTest
