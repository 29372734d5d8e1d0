#include "links/stream/fd_stream_link.h"

#include "links/errno_text.h"
#include "protocol/deadline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Comm {
namespace {

// How long a write may wait for the peer to take the bytes.
constexpr std::chrono::milliseconds kWriteTimeout{1000};
// Throwing away what waits stops after this many telegrams (or reads of raw bytes), so that a
// peer that never stops sending cannot hold the caller.
constexpr int kMaxDiscarded = 64;

std::size_t frameLength(const std::uint8_t* vHeader) {
    return static_cast<std::size_t>(vHeader[0]) | (static_cast<std::size_t>(vHeader[1]) << 8);
}

} // namespace

FdStreamLink::FdStreamLink(int vFd, std::string vDescription,
                           std::chrono::milliseconds vReplyTimeout, std::size_t vMaxTelegramSize,
                           TerminalTimer vTimer)
    : lFd(vFd), lDescription(std::move(vDescription)), lReplyTimeout(vReplyTimeout),
      lMaxTelegramSize(std::min(vMaxTelegramSize, kMaxTelegramSize)), lTimer(vTimer) {
    const int lFlags = ::fcntl(lFd, F_GETFL, 0);
    if (lFlags >= 0) {
        ::fcntl(lFd, F_SETFL, lFlags | O_NONBLOCK);
    }
    struct stat lStatus {};
    lSocket = ::fstat(lFd, &lStatus) == 0 && S_ISSOCK(lStatus.st_mode);
}

FdStreamLink::~FdStreamLink() {
    if (lFd >= 0) {
        ::close(lFd);
    }
    if (lTimer.fd >= 0) {
        ::close(lTimer.fd);
    }
}

IoStatus FdStreamLink::send(const std::uint8_t* vTelegram, std::size_t vLength) {
    if (lClosed) {
        return IoStatus::Closed;
    }
    if (vLength == 0 || vLength > lMaxTelegramSize) {
        lError = "a telegram of " + std::to_string(vLength) + " bytes (this link carries 1 to " +
                 std::to_string(lMaxTelegramSize) + ")";
        return IoStatus::Error;
    }
    std::uint8_t lFrame[2 + kMaxTelegramSize];
    lFrame[0] = static_cast<std::uint8_t>(vLength & 0xFFu);
    lFrame[1] = static_cast<std::uint8_t>(vLength >> 8);
    std::memcpy(lFrame + 2, vTelegram, vLength);
    const std::size_t lSize = vLength + 2;
    const auto lDeadline = Clock::now() + kWriteTimeout;
    std::size_t lDone = 0;
    IoStatus lStatus = IoStatus::Ok;
    while (lDone < lSize && lStatus == IoStatus::Ok) {
        const ssize_t lWritten = lSocket ? ::send(lFd, lFrame + lDone, lSize - lDone, MSG_NOSIGNAL)
                                         : ::write(lFd, lFrame + lDone, lSize - lDone);
        if (lWritten >= 0) {
            lDone += static_cast<std::size_t>(lWritten);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            lStatus = waitFor(POLLOUT, lDeadline);
        } else if (errno != EINTR) {
            lStatus = ioError("write", errno);
        }
    }
    if (lStatus != IoStatus::Ok && lDone > 0 && !lClosed) {
        // The peer has the start of a frame and would read the next request as its rest.
        return lose("the request was cut off after " + std::to_string(lDone) + " of " +
                    std::to_string(lSize) + " bytes (" + lError + "); open the link again");
    }
    lAwaitingReply = lStatus == IoStatus::Ok;
    return lStatus;
}

IoStatus FdStreamLink::receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                               std::chrono::milliseconds vTimeout) {
    if (lClosed) {
        return IoStatus::Closed;
    }
    const auto lDeadline = Clock::now() + vTimeout;
    for (;;) {
        const std::size_t lHave = lEnd - lStart;
        if (lHave >= 2) {
            const std::size_t lSize = frameLength(lInput + lStart);
            if (lSize == 0 || lSize > kMaxTelegramSize) {
                lError = "frame length " + std::to_string(lSize);
                // Whatever follows a broken length cannot be told apart from a frame start.
                dropWaitingBytes();
                return IoStatus::Malformed;
            }
            if (lSize > vCapacity) {
                lError = "a telegram of " + std::to_string(lSize) + " bytes";
                dropWaitingBytes();
                return IoStatus::Malformed;
            }
            if (lHave >= 2 + lSize) {
                const std::uint8_t* lTelegram = lInput + lStart + 2;
                lStart += 2 + lSize;
                if (lStart == lEnd) {
                    lStart = lEnd = 0;
                }
                std::memcpy(vBuffer, lTelegram, lSize);
                vLength = lSize;
                return IoStatus::Ok;
            }
        }
        if (lEnd == sizeof lInput) {
            std::memmove(lInput, lInput + lStart, lHave);
            lStart = 0;
            lEnd = lHave;
        }
        const IoStatus lStatus = readMore(lDeadline);
        if (lStatus != IoStatus::Ok) {
            // A frame cut short by the time stays buffered: the caller may wait on for its
            // rest, or discardPending() drops it.
            return lStatus;
        }
    }
}

void FdStreamLink::discardPending() {
    std::uint8_t lScratch[kMaxTelegramSize];
    std::size_t lLength = 0;
    for (int lCount = 0; lCount < kMaxDiscarded; ++lCount) {
        const IoStatus lStatus =
            receive(lScratch, sizeof lScratch, lLength, std::chrono::milliseconds(0));
        if (lStatus != IoStatus::Ok && lStatus != IoStatus::Malformed) {
            break;
        }
    }
    // The start of a frame whose rest is not here would take the next frame's bytes for its own.
    if (lEnd > lStart) {
        dropWaitingBytes();
    }
}

std::chrono::milliseconds FdStreamLink::replyTimeout() const { return lReplyTimeout; }

std::string FdStreamLink::describe() const { return lDescription; }

std::string FdStreamLink::errorText() const { return lError; }

// One read into the buffer. Right after a request the reply cannot be there yet, so that wait
// starts with poll() instead of a read that would only say "try again".
IoStatus FdStreamLink::readMore(Clock::time_point vDeadline) {
    if (lTimer.fd >= 0 && vDeadline - Clock::now() >= lTimer.period) {
        const IoStatus lStatus = timedRead(vDeadline);
        if (lStatus != IoStatus::Timeout) {
            return lStatus;
        }
    }
    bool lTryRead = !lAwaitingReply;
    lAwaitingReply = false;
    for (;;) {
        if (lTryRead) {
            const ssize_t lRead = ::read(lFd, lInput + lEnd, sizeof lInput - lEnd);
            if (lRead > 0) {
                lEnd += static_cast<std::size_t>(lRead);
                return IoStatus::Ok;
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
            if (Clock::now() >= vDeadline) {
                lError = "time-out";
                return IoStatus::Timeout;
            }
        }
        lTryRead = true;
        const IoStatus lStatus = waitFor(POLLIN, vDeadline);
        if (lStatus != IoStatus::Ok) {
            return lStatus;
        }
    }
}

// Blocking reads, each ended by the terminal's timer, while a whole period fits before the
// deadline. A read of nothing is the timer or a hang-up: Timeout hands the rest of the wait
// to poll(), which tells a hang-up at once.
IoStatus FdStreamLink::timedRead(Clock::time_point vDeadline) {
    do {
        const ssize_t lRead = ::read(lTimer.fd, lInput + lEnd, sizeof lInput - lEnd);
        if (lRead > 0) {
            lAwaitingReply = false;
            lEnd += static_cast<std::size_t>(lRead);
            return IoStatus::Ok;
        }
        if (lRead == 0) {
            break;
        }
        if (errno != EINTR) {
            return ioError("read", errno);
        }
    } while (vDeadline - Clock::now() >= lTimer.period);
    return IoStatus::Timeout;
}

IoStatus FdStreamLink::waitFor(short vEvents, Clock::time_point vDeadline) {
    for (;;) {
        pollfd lPoll{lFd, vEvents, 0};
        const int lReady = ::poll(&lPoll, 1, static_cast<int>(timeLeft(vDeadline).count()));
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

// Drops the buffer and the raw bytes already waiting, a bounded number of reads of them.
void FdStreamLink::dropWaitingBytes() {
    lStart = lEnd = 0;
    for (int lCount = 0; lCount < kMaxDiscarded && !lClosed; ++lCount) {
        const ssize_t lRead = ::read(lFd, lInput, sizeof lInput);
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
}

IoStatus FdStreamLink::lose(std::string vWhy) {
    lClosed = true;
    lError = std::move(vWhy);
    return IoStatus::Closed;
}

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
