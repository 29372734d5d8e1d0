#include "system_io.h"

#include <ostrel/system_error.h>

#include <algorithm>

namespace Serve {
namespace {

SOCKET socketOf(int vFd) { return static_cast<SOCKET>(vFd); }

bool makeNonBlocking(SOCKET vSocket) {
    u_long lOn = 1;
    return ::ioctlsocket(vSocket, FIONBIO, &lOn) == 0;
}

// A socket as the int the server carries, or -1.
int descriptorOf(SOCKET vSocket) {
    return vSocket == INVALID_SOCKET ? -1 : static_cast<int>(vSocket);
}

} // namespace

SocketUse::SocketUse() {
    WSADATA lData;
    const int lStarted = ::WSAStartup(MAKEWORD(2, 2), &lData);
    if (lStarted != 0) {
        lError =
            "cannot start Winsock: " + Comm::windowsErrorText(static_cast<unsigned long>(lStarted));
    }
}

SocketUse::~SocketUse() {
    if (lError.empty()) {
        ::WSACleanup();
    }
}

void closeDescriptor(int vFd) { ::closesocket(socketOf(vFd)); }

// WSAPoll waits on sockets alone (a pipe fails with WSAENOTSOCK), so the pair is a loopback
// connection: a listener on a port the system chooses, connected to and accepted at once.
bool makeWakePair(UniqueFd& vRead, UniqueFd& vWrite) {
    UniqueFd lListener(descriptorOf(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!lListener.valid()) {
        return false;
    }
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int lSize = sizeof lAddress;
    if (::bind(socketOf(lListener.get()), reinterpret_cast<sockaddr*>(&lAddress), lSize) != 0 ||
        ::listen(socketOf(lListener.get()), 1) != 0 ||
        ::getsockname(socketOf(lListener.get()), reinterpret_cast<sockaddr*>(&lAddress), &lSize) !=
            0) {
        return false;
    }
    UniqueFd lWrite(descriptorOf(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!lWrite.valid() ||
        ::connect(socketOf(lWrite.get()), reinterpret_cast<sockaddr*>(&lAddress), lSize) != 0) {
        return false;
    }
    UniqueFd lRead(descriptorOf(::accept(socketOf(lListener.get()), nullptr, nullptr)));
    if (!lRead.valid()) {
        return false;
    }
    // A wake-up byte goes at once, not held back to be joined with a next one.
    const BOOL lNoDelay = TRUE;
    ::setsockopt(socketOf(lWrite.get()), IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<const char*>(&lNoDelay), sizeof lNoDelay);
    if (!makeNonBlocking(socketOf(lRead.get())) || !makeNonBlocking(socketOf(lWrite.get()))) {
        return false;
    }
    vRead = std::move(lRead);
    vWrite = std::move(lWrite);
    return true;
}

void sendWake(int vWrite) {
    const char lByte = 1;
    ::send(socketOf(vWrite), &lByte, 1, 0);
}

void drainWake(int vRead) {
    char lScratch[64];
    while (::recv(socketOf(vRead), lScratch, sizeof lScratch, 0) > 0) {
    }
}

int openSocket(int vFamily, int vType, int vProtocol) {
    // WSA_FLAG_NO_HANDLE_INHERIT: a child process must not hold the listener open.
    const SOCKET lSocket =
        ::WSASocketW(vFamily, vType, vProtocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (lSocket != INVALID_SOCKET && !makeNonBlocking(lSocket)) {
        const int lError = ::WSAGetLastError();
        ::closesocket(lSocket);
        ::WSASetLastError(lError);
        return -1;
    }
    return descriptorOf(lSocket);
}

// Windows binds a listener past its old connections' TIME_WAIT without being asked, and its
// SO_REUSEADDR would let another program take over a port in use: nothing to set.
void allowQuickRebind(int) {}

int acceptClient(int vListening, sockaddr_storage& vAddress, socklen_t& vSize) {
    const socklen_t lRoom = vSize;
    for (;;) {
        vSize = lRoom;
        const SOCKET lSocket =
            ::accept(socketOf(vListening), reinterpret_cast<sockaddr*>(&vAddress), &vSize);
        if (lSocket != INVALID_SOCKET) {
            // An accepted socket inherits the listener's blocking mode; made sure all the same.
            if (!makeNonBlocking(lSocket)) {
                ::closesocket(lSocket);
                continue;
            }
            return descriptorOf(lSocket);
        }
        // A client that gave up before it was taken is no failure: take the next.
        if (::WSAGetLastError() != WSAECONNRESET && ::WSAGetLastError() != WSAEINTR) {
            return -1;
        }
    }
}

long readSome(int vFd, bool, std::uint8_t* vBytes, std::size_t vSize) {
    const int lAsked = static_cast<int>(std::min<std::size_t>(vSize, 1 << 20));
    return ::recv(socketOf(vFd), reinterpret_cast<char*>(vBytes), lAsked, 0);
}

long writeSome(int vFd, bool, const std::uint8_t* vBytes, std::size_t vSize) {
    const int lOffered = static_cast<int>(std::min<std::size_t>(vSize, 1 << 20));
    return ::send(socketOf(vFd), reinterpret_cast<const char*>(vBytes), lOffered, 0);
}

int lastError() { return ::WSAGetLastError(); }

bool isTransient(int vError) { return vError == WSAEWOULDBLOCK || vError == WSAEINTR; }

std::string errorText(int vError) {
    return Comm::windowsErrorText(static_cast<unsigned long>(vError));
}

pollfd pollEntry(int vFd, short vEvents) {
    // WSAPoll skips an entry whose socket is INVALID_SOCKET, which -1 becomes.
    return {vFd < 0 ? INVALID_SOCKET : socketOf(vFd), vFd < 0 ? short{0} : vEvents, 0};
}

int waitReady(std::vector<pollfd>& vFds, std::optional<std::chrono::steady_clock::duration> vLeft) {
    int lTimeout = -1;
    if (vLeft) {
        // Rounded up: waking before the deadline would only come round again at once.
        const auto lMilliseconds = std::chrono::ceil<std::chrono::milliseconds>(*vLeft).count();
        lTimeout = static_cast<int>(std::min<long long>(lMilliseconds, 1 << 30));
    }
    // Skipped entries are left out of the call: wine answers INVALID_SOCKET with POLLNVAL
    // where Windows ignores it.
    std::vector<pollfd> lAsked;
    lAsked.reserve(vFds.size());
    for (pollfd& lEntry : vFds) {
        lEntry.revents = 0;
        if (lEntry.fd != INVALID_SOCKET) {
            lAsked.push_back(lEntry);
        }
    }
    if (lAsked.empty()) {
        // WSAPoll takes no empty set.
        ::Sleep(lTimeout < 0 ? INFINITE : static_cast<DWORD>(lTimeout));
        return 0;
    }
    const int lReady =
        ::WSAPoll(lAsked.data(), static_cast<unsigned long>(lAsked.size()), lTimeout);
    if (lReady == SOCKET_ERROR) {
        return -1;
    }
    std::size_t lNext = 0;
    for (pollfd& lEntry : vFds) {
        if (lEntry.fd != INVALID_SOCKET) {
            lEntry.revents = lAsked[lNext++].revents;
        }
    }
    return lReady;
}

} // namespace Serve
