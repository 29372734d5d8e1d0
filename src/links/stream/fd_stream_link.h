#pragma once

#include "links/stream/byte_stream.h"
#include "links/stream/stream_link.h"

#include <chrono>
#include <string>

namespace Comm {

/// A second descriptor of the same terminal, blocking, whose reads the terminal's own timer
/// (VMIN 0, VTIME) ends after `period` when nothing comes.
struct TerminalTimer {
    int fd = -1;
    std::chrono::milliseconds period{0};
};

/// A stream file descriptor (TCP socket, RFCOMM socket, tty), owned and closed by this object
/// and switched to non-blocking mode, so that nothing blocks without a time-out. On a terminal
/// given a TerminalTimer, a wait of at least the timer's period is a blocking read bounded by
/// the timer instead of a poll: two system calls an exchange.
class FdStream : public ByteStream {
public:
    explicit FdStream(int vFd, TerminalTimer vTimer = {});
    ~FdStream() override;
    FdStream(const FdStream&) = delete;
    FdStream& operator=(const FdStream&) = delete;

    Result write(const std::uint8_t* vBytes, std::size_t vLength, std::size_t& vDone,
                 Clock::time_point vDeadline) override;
    Result read(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone,
                Clock::time_point vDeadline, bool vExpectWait) override;
    std::string errorText() const override { return lError; }
    int readyDescriptor() const override { return lFd; }

private:
    Result timedRead(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone,
                     Clock::time_point vDeadline);
    Result waitFor(short vEvents, Clock::time_point vDeadline);
    Result systemError(const char* vWhat, int vErrno);

    int lFd;
    // send() on a socket, so that a peer gone away is an error and not SIGPIPE; write() on
    // anything else, where send() only fails.
    bool lSocket = false;
    TerminalTimer lTimer;
    std::string lError;
};

/// A stream link over a file descriptor: the framing of StreamLink over an FdStream.
class FdStreamLink : public StreamLink {
public:
    /// `vMaxTelegramSize`: the largest telegram the brick at the far end takes over this
    /// stream (kMaxTelegramSize when it is reached over Bluetooth).
    FdStreamLink(int vFd, std::string vDescription, std::chrono::milliseconds vReplyTimeout,
                 std::size_t vMaxTelegramSize = kUsbTelegramSize, TerminalTimer vTimer = {});
};

} // namespace Comm
