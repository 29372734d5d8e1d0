/*
 * Moves bytes through a non-blocking POSIX descriptor under absolute deadlines. FdStream tries the
 * system call first in most cases and turns to poll() through waitFor() when the kernel would
 * block; a read with a terminal timer may start with a blocking read on the second descriptor
 * instead. Failed reads, writes and polls pass through systemError(), which keeps the text and
 * sorts them into Lost or Failed. FdStreamLink adds no logic of its own: it wraps an FdStream and
 * hands it to StreamLink.
 */
#include "links/stream/fd_stream_link.h"

#include <ostrel/system_error.h>

#include "protocol/deadline.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Comm {

// O_NONBLOCK belongs to the open file description, which dup() shares. The timer's descriptor
// therefore needs its own open(), or its reads would stop blocking.
FdStream::FdStream(int vFd, TerminalTimer vTimer) : lFd(vFd), lTimer(vTimer) {
    const int lFlags = ::fcntl(lFd, F_GETFL, 0);
    // A failed F_GETFL gives -1, which has every bit set and must not be written back as flags.
    if (lFlags >= 0) {
        ::fcntl(lFd, F_SETFL, lFlags | O_NONBLOCK);
    }
    struct stat lStatus {};
    // If fstat() fails, the descriptor counts as no socket and is written with write().
    lSocket = ::fstat(lFd, &lStatus) == 0 && S_ISSOCK(lStatus.st_mode);
}

FdStream::~FdStream() {
    if (lFd >= 0) {
        ::close(lFd);
    }
    if (lTimer.fd >= 0) {
        ::close(lTimer.fd);
    }
}

ByteStream::Result FdStream::write(const std::uint8_t* vBytes, std::size_t vLength,
                                   std::size_t& vDone, Clock::time_point vDeadline) {
    vDone = 0;
    while (vDone < vLength) {
        const ssize_t lWritten = lSocket
                                     ? ::send(lFd, vBytes + vDone, vLength - vDone, MSG_NOSIGNAL)
                                     : ::write(lFd, vBytes + vDone, vLength - vDone);
        // A short write only moves the offset: if 6 of 10 bytes go, the next call offers 4 from
        // vBytes + 6. The deadline counts only once the kernel refuses more.
        if (lWritten >= 0) {
            vDone += static_cast<std::size_t>(lWritten);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const Result lResult = waitFor(POLLOUT, vDeadline);
            if (lResult != Result::Ok) {
                return lResult;
            }
        } else if (errno != EINTR) {
            return systemError("write", errno);
        }
    }
    return Result::Ok;
}

ByteStream::Result FdStream::read(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone,
                                  Clock::time_point vDeadline, bool vExpectWait) {
    vDone = 0;
    // The timer cannot be cut short, so a whole period must fit: with a period of 100 ms, 250 ms
    // left goes to timedRead() and 60 ms goes straight to the code below.
    if (lTimer.fd >= 0 && vDeadline - Clock::now() >= lTimer.period) {
        const Result lResult = timedRead(vBuffer, vCapacity, vDone, vDeadline);
        if (lResult != Result::Timeout) {
            return lResult;
        }
    }
    if (vExpectWait && Clock::now() >= vDeadline) {
        // Asked for what waits right after a request: nothing can, and a poll would only say so.
        return Result::Timeout;
    }
    bool lTryRead = !vExpectWait;
    for (;;) {
        if (lTryRead) {
            const ssize_t lRead = ::read(lFd, vBuffer, vCapacity);
            if (lRead > 0) {
                vDone = static_cast<std::size_t>(lRead);
                return Result::Ok;
            }
            // A zero here means end of stream only if vCapacity is above zero, since a read of no
            // bytes also returns 0.
            if (lRead == 0) {
                return Result::Ended;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return systemError("read", errno);
            }
            // Checked after the read, so that a deadline already past still collects bytes that
            // are waiting.
            if (Clock::now() >= vDeadline) {
                return Result::Timeout;
            }
        }
        lTryRead = true;
        const Result lResult = waitFor(POLLIN, vDeadline);
        if (lResult != Result::Ok) {
            return lResult;
        }
    }
}

// Blocking reads, each ended by the terminal's timer, while a whole period fits before the
// deadline. A read of nothing is the timer or a hang-up: Timeout hands the rest of the wait
// to poll(), which tells a hang-up at once.
ByteStream::Result FdStream::timedRead(std::uint8_t* vBuffer, std::size_t vCapacity,
                                       std::size_t& vDone, Clock::time_point vDeadline) {
    // read() has already checked that one period fits. Only an interrupted call comes round again,
    // and then the time left is checked anew.
    do {
        const ssize_t lRead = ::read(lTimer.fd, vBuffer, vCapacity);
        if (lRead > 0) {
            vDone = static_cast<std::size_t>(lRead);
            return Result::Ok;
        }
        if (lRead == 0) {
            break;
        }
        if (errno != EINTR) {
            return systemError("read", errno);
        }
    } while (vDeadline - Clock::now() >= lTimer.period);
    return Result::Timeout;
}

ByteStream::Result FdStream::waitFor(short vEvents, Clock::time_point vDeadline) {
    for (;;) {
        pollfd lPoll{lFd, vEvents, 0};
        // The time-out is worked out again on each pass, so signals do not stretch the wait beyond
        // the deadline.
        const int lReady = ::poll(&lPoll, 1, static_cast<int>(timeLeft(vDeadline).count()));
        if (lReady > 0) {
            // POLLHUP with data still readable is left to read() to report.
            if ((lPoll.revents & (POLLERR | POLLNVAL)) != 0 && (lPoll.revents & vEvents) == 0) {
                // A socket says which error (a dropped RFCOMM connection: reset by the peer).
                int lPending = 0;
                socklen_t lSize = sizeof lPending;
                // On a tty getsockopt() fails, which leaves the general text. On a socket, reading
                // SO_ERROR also clears it, so the text is kept now.
                const bool lKnown =
                    ::getsockopt(lFd, SOL_SOCKET, SO_ERROR, &lPending, &lSize) == 0 &&
                    lPending != 0;
                lError = lKnown ? "the connection failed: " + errnoText(lPending)
                                : "the link reported an error";
                return Result::Lost;
            }
            if ((lPoll.revents & POLLHUP) != 0 && (lPoll.revents & vEvents) == 0) {
                lError = "the peer hung up";
                return Result::Lost;
            }
            return Result::Ok;
        }
        // A time-out leaves lError as it was; the text belongs to the last Lost or Failed result.
        if (lReady == 0) {
            return Result::Timeout;
        }
        if (errno != EINTR) {
            return systemError("poll", errno);
        }
    }
}

// The caller passes errno by value because building the text may change it. EIO, for example,
// gives Lost, while EINVAL gives Failed.
ByteStream::Result FdStream::systemError(const char* vWhat, int vErrno) {
    lError = std::string(vWhat) + ": " + errnoText(vErrno);
    // The last four are how a Bluetooth connection ends when the brick is switched off or
    // carried out of range.
    const bool lGone = vErrno == EPIPE || vErrno == ECONNRESET || vErrno == ENOTCONN ||
                       vErrno == EIO || vErrno == ENODEV || vErrno == ENXIO || vErrno == EBADF ||
                       vErrno == ECONNABORTED || vErrno == ETIMEDOUT || vErrno == EHOSTDOWN ||
                       vErrno == EHOSTUNREACH;
    return lGone ? Result::Lost : Result::Failed;
}

// The FdStream made here owns vFd and the timer's descriptor, so the caller must not close either.
FdStreamLink::FdStreamLink(int vFd, std::string vDescription,
                           std::chrono::milliseconds vReplyTimeout, std::size_t vMaxTelegramSize,
                           TerminalTimer vTimer)
    : StreamLink(std::make_unique<FdStream>(vFd, vTimer), std::move(vDescription), vReplyTimeout,
                 vMaxTelegramSize) {}

} // namespace Comm
