#pragma once

#include <ostrel/link.h>

#include <chrono>
#include <string>

namespace Comm {

/// A second descriptor of the same terminal, blocking, whose reads the terminal's own timer
/// (VMIN 0, VTIME) ends after `period` when nothing comes.
struct TerminalTimer {
    int fd = -1;
    std::chrono::milliseconds period{0};
};

/// A link over a stream file descriptor (TCP socket, RFCOMM socket, tty) that frames every
/// telegram with a 2-byte little-endian length, as the brick does over Bluetooth.
///
/// The descriptor is owned and closed by this object and switched to non-blocking mode, so
/// nothing blocks without a time-out. An exchange costs three system calls: one write of the
/// whole frame, one poll while the reply is on its way, and one read that usually takes the
/// length and the telegram together; bytes read beyond a telegram wait in a small buffer for
/// the next receive. On a terminal given a TerminalTimer, a wait of at least the timer's period
/// is a blocking read bounded by the timer instead of the poll: two system calls an exchange.
class FdStreamLink : public Link {
public:
    /// `vMaxTelegramSize`: the largest telegram the brick at the far end takes over this
    /// stream (kMaxTelegramSize when it is reached over Bluetooth). Telegrams it sends back
    /// are taken up to kMaxTelegramSize whatever it is.
    FdStreamLink(int vFd, std::string vDescription, std::chrono::milliseconds vReplyTimeout,
                 std::size_t vMaxTelegramSize = kUsbTelegramSize, TerminalTimer vTimer = {});
    ~FdStreamLink() override;
    FdStreamLink(const FdStreamLink&) = delete;
    FdStreamLink& operator=(const FdStreamLink&) = delete;

    IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override;
    IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                     std::chrono::milliseconds vTimeout) override;
    void discardPending() override;
    std::size_t maxTelegramSize() const override { return lMaxTelegramSize; }
    std::chrono::milliseconds replyTimeout() const override;
    std::string describe() const override;
    std::string errorText() const override;

private:
    using Clock = std::chrono::steady_clock;

    IoStatus readMore(Clock::time_point vDeadline);
    IoStatus timedRead(Clock::time_point vDeadline);
    IoStatus waitFor(short vEvents, Clock::time_point vDeadline);
    void dropWaitingBytes();
    IoStatus lose(std::string vWhy);
    IoStatus ioError(const char* vWhat, int vErrno);

    int lFd;
    // send() on a socket, so that a peer gone away is an error and not SIGPIPE; write() on
    // anything else, where send() only fails.
    bool lSocket = false;
    std::string lDescription;
    std::chrono::milliseconds lReplyTimeout;
    std::size_t lMaxTelegramSize;
    TerminalTimer lTimer;
    std::string lError;
    bool lClosed = false;
    // Set by send(): the reply cannot be there yet, so the next read would only say "try again".
    bool lAwaitingReply = false;
    // Bytes read but not yet handed out: [lStart, lEnd) of lInput. A frame whose rest has not
    // come when receive() times out stays, and the next receive() goes on with it: a reply that
    // trickles in slower than its deadline is still one frame, never the start of others.
    std::uint8_t lInput[4 * (2 + kMaxTelegramSize)];
    std::size_t lStart = 0;
    std::size_t lEnd = 0;
};

} // namespace Comm
