#pragma once

#include <ostrel/link.h>

#include <chrono>
#include <string>

namespace Comm {

/// A link over a stream file descriptor (TCP socket, RFCOMM socket, tty) that frames every
/// telegram with a 2-byte little-endian length, as the brick does over Bluetooth.
///
/// The descriptor is owned and closed by this object and switched to non-blocking mode;
/// every wait goes through poll() with a deadline, so nothing blocks without a time-out.
class FdStreamLink : public Link {
public:
    FdStreamLink(int vFd, std::string vDescription, std::chrono::milliseconds vReplyTimeout);
    ~FdStreamLink() override;
    FdStreamLink(const FdStreamLink&) = delete;
    FdStreamLink& operator=(const FdStreamLink&) = delete;

    IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override;
    IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                     std::chrono::milliseconds vTimeout) override;
    void discardPending() override;
    std::chrono::milliseconds replyTimeout() const override;
    std::string describe() const override;
    std::string errorText() const override;

private:
    using Clock = std::chrono::steady_clock;

    IoStatus writeAll(const std::uint8_t* vBytes, std::size_t vLength, Clock::time_point vDeadline);
    IoStatus readExactly(std::uint8_t* vBytes, std::size_t vLength, Clock::time_point vDeadline);
    IoStatus waitFor(short vEvents, Clock::time_point vDeadline);
    IoStatus lose(std::string vWhy);
    IoStatus ioError(const char* vWhat, int vErrno);

    int lFd;
    std::string lDescription;
    std::chrono::milliseconds lReplyTimeout;
    std::string lError;
    bool lClosed = false;
    // Bytes of a frame whose rest has not come yet when receive() timed out: the stream is out
    // of step until they are thrown away.
    bool lPartialFrame = false;
};

} // namespace Comm
