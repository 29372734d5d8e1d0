/*
 * Puts Windows error codes into words and picks out the Winsock codes that mean a connection is
 * lost.
 */
#include <ostrel/system_error.h>

#include <windows.h>
#include <winsock2.h>

namespace Comm {

std::string windowsErrorText(unsigned long vCode) {
    char lBuffer[256] = {};
    DWORD lLength = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, vCode, 0, lBuffer, sizeof lBuffer, nullptr);
    // The system's texts end in ".\r\n".
    while (lLength > 0 && (lBuffer[lLength - 1] == '\n' || lBuffer[lLength - 1] == '\r' ||
                           lBuffer[lLength - 1] == '.' || lBuffer[lLength - 1] == ' ')) {
        // Shortens only the count; the buffer keeps its ending, so the result must be built from
        // lLength.
        --lLength;
    }
    const std::string lNumber = "error " + std::to_string(vCode);
    // On an English system code 5 gives "Access is denied (error 5)"; a code without text gives
    // just its number.
    return lLength == 0 ? lNumber : std::string(lBuffer, lLength) + " (" + lNumber + ")";
}

bool isLostConnection(int vWsaError) {
    switch (vWsaError) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
    case WSAENOTSOCK: return true;
    default: return false;
    }
}

} // namespace Comm
