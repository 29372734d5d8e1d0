/*
 * Carries telegrams over a non-blocking descriptor. send() puts the length in front and hands the
 * frame to writeAll(); receive() has readExactly() fetch the length and then the body. Both loops
 * try the system call first and go to waitFor() only when the descriptor is not ready. Once lose()
 * has marked the link closed, send() and receive() answer Closed at once, and after a frame was
 * cut off by a time-out the next receive() first empties the input.
 */
#include "fd_stream_link.h"

#include "errno_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Comm {
namespace {

// How long a write may wait for the peer to take the bytes.
constexpr std::chrono::milliseconds kWriteTimeout{1000};

int remainingMs(std::chrono::steady_clock::time_point vDeadline) {
    const auto lLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
        vDeadline - std::chrono::steady_clock::now());
    // Round up so that a wait never ends just short of its deadline.
    return lLeft.count() <= 0 ? 0 : static_cast<int>(lLeft.count()) + 1;
}

} // namespace

FdStreamLink::FdStreamLink(int vFd, std::string vDescription,
                           std::chrono::milliseconds vReplyTimeout)
    : lFd(vFd), lDescription(std::move(vDescription)), lReplyTimeout(vReplyTimeout) {
    // The present flags are read so that O_NONBLOCK is added to them and does not replace them.
    // discardPending() depends on this mode: its loop ends on EAGAIN, where a blocking read would
    // wait for more bytes.
    const int lFlags = ::fcntl(lFd, F_GETFL, 0);
    if (lFlags >= 0) {
        ::fcntl(lFd, F_SETFL, lFlags | O_NONBLOCK);
    }
}

FdStreamLink::~FdStreamLink() {
    if (lFd >= 0) {
        ::close(lFd);
    }
}

IoStatus FdStreamLink::send(const std::uint8_t* vTelegram, std::size_t vLength) {
    if (lClosed) {
        return IoStatus::Closed;
    }
    // Also keeps the copy below within lFrame. The refusal leaves the link open, so a later
    // telegram can still be sent.
    if (vLength == 0 || vLength > kMaxTelegramSize) {
        lError = "telegram of " + std::to_string(vLength) + " bytes";
        return IoStatus::Error;
    }
    // Length and body share one buffer so that they can go out in a single call. The low byte
    // comes first: a telegram of 20 bytes starts with 20 and 0.
    std::uint8_t lFrame[2 + kMaxTelegramSize];
    lFrame[0] = static_cast<std::uint8_t>(vLength & 0xFFu);
    lFrame[1] = static_cast<std::uint8_t>(vLength >> 8);
    std::memcpy(lFrame + 2, vTelegram, vLength);
    return writeAll(lFrame, vLength + 2, Clock::now() + kWriteTimeout);
}

// Delivers one telegram and sets vLength only when the result is Ok. On a time-out vBuffer may
// hold part of a body.
IoStatus FdStreamLink::receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                               std::chrono::milliseconds vTimeout) {
    if (lClosed) {
        return IoStatus::Closed;
    }
    if (lPartialFrame) {
        discardPending();
    }
    // One deadline covers length and body together, so a slow length leaves less time for the
    // rest.
    const auto lDeadline = Clock::now() + vTimeout;
    std::uint8_t lHeader[2];
    IoStatus lStatus = readExactly(lHeader, 2, lDeadline);
    if (lStatus != IoStatus::Ok) {
        return lStatus;
    }
    const std::size_t lSize =
        static_cast<std::size_t>(lHeader[0]) | (static_cast<std::size_t>(lHeader[1]) << 8);
    // A frame larger than the caller's buffer is treated like a broken length: its body is thrown
    // away, not delivered in part.
    if (lSize == 0 || lSize > kMaxTelegramSize || lSize > vCapacity) {
        lError = "frame length " + std::to_string(lSize);
        // Whatever follows a broken length cannot be told apart from a frame start.
        discardPending();
        return IoStatus::Malformed;
    }
    lStatus = readExactly(vBuffer, lSize, lDeadline);
    // Needed besides the same mark in readExactly(), which sets it only after at least one byte.
    // Here the length is already consumed, so the stream is out of step even if no byte of the
    // body came.
    if (lStatus == IoStatus::Timeout) {
        lPartialFrame = true;
    }
    if (lStatus == IoStatus::Ok) {
        vLength = lSize;
    }
    return lStatus;
}

// Takes what has already arrived and does not wait for more.
void FdStreamLink::discardPending() {
    if (lClosed) {
        return;
    }
    std::uint8_t lScratch[256];
    for (;;) {
        const ssize_t lRead = ::read(lFd, lScratch, sizeof lScratch);
        if (lRead > 0) {
            continue;
        }
        if (lRead == 0) {
            lose("the peer closed the connection");
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ioError("read", errno);
        }
        break;
    }
    lPartialFrame = false;
}

std::chrono::milliseconds FdStreamLink::replyTimeout() const { return lReplyTimeout; }

std::string FdStreamLink::describe() const { return lDescription; }

std::string FdStreamLink::errorText() const { return lError; }

IoStatus FdStreamLink::writeAll(const std::uint8_t* vBytes, std::size_t vLength,
                                Clock::time_point vDeadline) {
    std::size_t lDone = 0;
    while (lDone < vLength) {
        // MSG_NOSIGNAL makes a vanished peer show up as EPIPE; otherwise SIGPIPE would by default
        // end the process.
        const ssize_t lWritten = ::send(lFd, vBytes + lDone, vLength - lDone, MSG_NOSIGNAL);
        if (lWritten >= 0) {
            lDone += static_cast<std::size_t>(lWritten);
            continue;
        }
        if (errno == ENOTSOCK) {
            // A tty: send() only works on sockets.
            const ssize_t lPlain = ::write(lFd, vBytes + lDone, vLength - lDone);
            if (lPlain >= 0) {
                lDone += static_cast<std::size_t>(lPlain);
                continue;
            }
        }
        // After a failed write() on a tty, errno is the one write() left, so these tests serve
        // both calls.
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const IoStatus lStatus = waitFor(POLLOUT, vDeadline);
            if (lStatus != IoStatus::Ok) {
                return lStatus;
            }
            continue;
        }
        return ioError("write", errno);
    }
    return IoStatus::Ok;
}

// Gathers pieces until vLength bytes are there. As reading comes before waiting, bytes already
// received are taken even when the deadline has passed.
IoStatus FdStreamLink::readExactly(std::uint8_t* vBytes, std::size_t vLength,
                                   Clock::time_point vDeadline) {
    std::size_t lDone = 0;
    while (lDone < vLength) {
        const ssize_t lRead = ::read(lFd, vBytes + lDone, vLength - lDone);
        if (lRead > 0) {
            lDone += static_cast<std::size_t>(lRead);
            continue;
        }
        if (lRead == 0) {
            return lose("the peer closed the connection");
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return ioError("read", errno);
        }
        const IoStatus lStatus = waitFor(POLLIN, vDeadline);
        if (lStatus != IoStatus::Ok) {
            // Half a length word read: the next read would take the rest for a frame start.
            if (lStatus == IoStatus::Timeout && lDone > 0) {
                lPartialFrame = true;
            }
            return lStatus;
        }
    }
    return IoStatus::Ok;
}

// The time left is computed anew on each round, so a signal that interrupts poll() does not
// lengthen the wait.
IoStatus FdStreamLink::waitFor(short vEvents, Clock::time_point vDeadline) {
    for (;;) {
        pollfd lPoll{lFd, vEvents, 0};
        const int lReady = ::poll(&lPoll, 1, remainingMs(vDeadline));
        if (lReady > 0) {
            // POLLHUP with data still readable is left to read() to report.
            if ((lPoll.revents & (POLLERR | POLLNVAL)) != 0 && (lPoll.revents & vEvents) == 0) {
                return lose("the link reported an error");
            }
            if ((lPoll.revents & POLLHUP) != 0 && (lPoll.revents & vEvents) == 0) {
                return lose("the peer hung up");
            }
            return IoStatus::Ok;
        }
        if (lReady == 0) {
            lError = "time-out";
            return IoStatus::Timeout;
        }
        if (errno != EINTR) {
            return ioError("poll", errno);
        }
    }
}

// Returns Closed so that callers can report the loss in one statement. The descriptor itself stays
// open until the destructor.
IoStatus FdStreamLink::lose(std::string vWhy) {
    lClosed = true;
    lError = std::move(vWhy);
    return IoStatus::Closed;
}

// Sorts failures into a lost link, which stays closed, and other errors, after which the link may
// be used again. Both texts name the failed call.
IoStatus FdStreamLink::ioError(const char* vWhat, int vErrno) {
    // The last four are how a Bluetooth connection ends when the brick is switched off or
    // carried out of range.
    if (vErrno == EPIPE || vErrno == ECONNRESET || vErrno == ENOTCONN || vErrno == EIO ||
        vErrno == ENODEV || vErrno == ENXIO || vErrno == EBADF || vErrno == ECONNABORTED ||
        vErrno == ETIMEDOUT || vErrno == EHOSTDOWN || vErrno == EHOSTUNREACH) {
        return lose(std::string(vWhat) + ": " + errnoText(vErrno));
    }
    lError = std::string(vWhat) + ": " + errnoText(vErrno);
    return IoStatus::Error;
}

} // namespace Comm
