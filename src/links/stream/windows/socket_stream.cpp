/*
 * Moves raw bytes over a connected, non-blocking Winsock socket under a deadline. Both directions
 * try the system call first and fall back to WSAPoll only when it would block, except that a
 * reader who expects a wait polls first. System-call failures pass through one place, which keeps
 * the text for errorText() and tells a lost connection from a failed call.
 */
#include "links/stream/windows/socket_stream.h"

#include <ostrel/system_error.h>

#include "protocol/deadline.h"

#include <algorithm>
#include <climits>

namespace Comm {
namespace {

// send() and recv() take an int.
int chunk(std::size_t vLength) { return static_cast<int>(std::min<std::size_t>(vLength, INT_MAX)); }

} // namespace

WinsockUse::WinsockUse() {
    WSADATA lData{};
    // WSAStartup returns its error directly, so it is kept here and not read through
    // WSAGetLastError().
    lError = ::WSAStartup(MAKEWORD(2, 2), &lData);
}

WinsockUse::~WinsockUse() {
    // Each successful WSAStartup needs one WSACleanup; a failed one must have none.
    if (lError == 0) {
        ::WSACleanup();
    }
}

SocketStream::SocketStream(SOCKET vSocket) : lSocket(vSocket) {
    u_long lNonBlocking = 1;
    ::ioctlsocket(lSocket, FIONBIO, &lNonBlocking);
}

SocketStream::~SocketStream() {
    // The lWinsock member is destroyed after this body, so the socket is closed while Winsock is
    // still up.
    if (lSocket != INVALID_SOCKET) {
        ::closesocket(lSocket);
    }
}

ByteStream::Result SocketStream::write(const std::uint8_t* vBytes, std::size_t vLength,
                                       std::size_t& vDone, Clock::time_point vDeadline) {
    // Keeps its count on failure too: StreamLink::send() reads it to learn whether a frame was cut
    // off.
    vDone = 0;
    while (vDone < vLength) {
        const int lSent = ::send(lSocket, reinterpret_cast<const char*>(vBytes + vDone),
                                 chunk(vLength - vDone), 0);
        if (lSent >= 0) {
            vDone += static_cast<std::size_t>(lSent);
            continue;
        }
        const int lError = ::WSAGetLastError();
        if (lError != WSAEWOULDBLOCK) {
            return systemError("send", lError);
        }
        const Result lResult = waitFor(POLLWRNORM, vDeadline);
        if (lResult != Result::Ok) {
            return lResult;
        }
    }
    return Result::Ok;
}

ByteStream::Result SocketStream::read(std::uint8_t* vBuffer, std::size_t vCapacity,
                                      std::size_t& vDone, Clock::time_point vDeadline,
                                      bool vExpectWait) {
    vDone = 0;
    bool lTryRead = !vExpectWait;
    for (;;) {
        if (lTryRead) {
            const int lRead =
                ::recv(lSocket, reinterpret_cast<char*>(vBuffer), chunk(vCapacity), 0);
            if (lRead > 0) {
                vDone = static_cast<std::size_t>(lRead);
                return Result::Ok;
            }
            if (lRead == 0) {
                return Result::Ended;
            }
            const int lError = ::WSAGetLastError();
            if (lError != WSAEWOULDBLOCK) {
                return systemError("recv", lError);
            }
            // With a deadline of now and no wait expected, the call is one recv() and no poll,
            // which is how StreamLink empties what has already arrived.
            if (Clock::now() >= vDeadline) {
                return Result::Timeout;
            }
        }
        lTryRead = true;
        const Result lResult = waitFor(POLLRDNORM, vDeadline);
        if (lResult != Result::Ok) {
            return lResult;
        }
    }
}

ByteStream::Result SocketStream::waitFor(short vEvents, Clock::time_point vDeadline) {
    WSAPOLLFD lPoll{lSocket, vEvents, 0};
    const int lReady = ::WSAPoll(&lPoll, 1, static_cast<INT>(timeLeft(vDeadline).count()));
    if (lReady == 0) {
        return Result::Timeout;
    }
    if (lReady < 0) {
        return systemError("WSAPoll", ::WSAGetLastError());
    }
    // An error flag together with the wanted event still counts as ready: the next send() or
    // recv() brings the error code.
    if ((lPoll.revents & (POLLERR | POLLNVAL)) != 0 && (lPoll.revents & vEvents) == 0) {
        lError = "the link reported an error";
        return Result::Lost;
    }
    // Winsock reports a peer's orderly close as a hang-up alone; recv() then tells a close
    // from data still waiting.
    if ((lPoll.revents & POLLHUP) != 0 && vEvents != POLLRDNORM && (lPoll.revents & vEvents) == 0) {
        lError = "the peer hung up";
        return Result::Lost;
    }
    return Result::Ok;
}

ByteStream::Result SocketStream::systemError(const char* vWhat, int vWsaError) {
    lError = std::string(vWhat) + ": " + windowsErrorText(static_cast<unsigned long>(vWsaError));
    // Lost makes StreamLink close for good, while Failed leaves it open.
    return isLostConnection(vWsaError) ? Result::Lost : Result::Failed;
}

} // namespace Comm
