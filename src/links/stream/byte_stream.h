#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Comm {

/// The operating system's side of a stream link: a POSIX descriptor, a Winsock socket or a COM
/// port handle. It moves bytes and nothing else; framing telegrams is StreamLink's work. What
/// went wrong is said in the portable form below, with the system's own words in errorText().
class ByteStream {
public:
    using Clock = std::chrono::steady_clock;

    enum class Result {
        Ok,
        Timeout, ///< Nothing (more) went through before the deadline.
        Ended,   ///< The peer closed its end in order.
        Lost,    ///< The connection is gone (reset, hung up, device removed): errorText() says how.
        Failed,  ///< Any other failure; the stream may still work. errorText() says what.
    };

    virtual ~ByteStream() = default;

    /// Writes all vLength bytes, waiting up to vDeadline for the peer to take them; vDone says
    /// how many went, also when the result is not Ok.
    virtual Result write(const std::uint8_t* vBytes, std::size_t vLength, std::size_t& vDone,
                         Clock::time_point vDeadline) = 0;

    /// Reads at least one byte and whatever else is already waiting, up to vCapacity, waiting
    /// up to vDeadline for the first (a deadline already past only takes what waits).
    /// vExpectWait: nothing can be waiting yet (a request was just sent), so the stream may
    /// start with the wait.
    virtual Result read(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone,
                        Clock::time_point vDeadline, bool vExpectWait) = 0;

    /// The system's words for the last Lost or Failed result, with the call that had it.
    virtual std::string errorText() const = 0;

    /// What Link::readyDescriptor() hands out: -1 where the system cannot wait on the stream
    /// among other descriptors.
    virtual int readyDescriptor() const { return -1; }
};

} // namespace Comm
