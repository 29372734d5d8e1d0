#pragma once

#include "links/stream/byte_stream.h"

#include <ostrel/frame_codec.h>
#include <ostrel/link.h>

#include <chrono>
#include <memory>
#include <string>

namespace Comm {

/// A link over a byte stream (TCP socket, RFCOMM socket, tty, COM port) that frames every
/// telegram with a 2-byte little-endian length, as the brick does over Bluetooth.
///
/// An exchange costs three system calls on a socket: one write of the whole frame, one wait
/// while the reply is on its way, and one read that usually takes the length and the telegram
/// together; bytes read beyond a telegram wait in a small buffer for the next receive.
class StreamLink : public Link {
public:
    /// `vMaxTelegramSize`: the largest telegram the brick at the far end takes over this
    /// stream (kMaxTelegramSize when it is reached over Bluetooth). Telegrams it sends back
    /// are taken up to kMaxTelegramSize whatever it is.
    StreamLink(std::unique_ptr<ByteStream> vStream, std::string vDescription,
               std::chrono::milliseconds vReplyTimeout,
               std::size_t vMaxTelegramSize = kUsbTelegramSize);
    StreamLink(const StreamLink&) = delete;
    StreamLink& operator=(const StreamLink&) = delete;

    IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override;
    IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                     std::chrono::milliseconds vTimeout) override;
    void discardPending() override;
    std::size_t maxTelegramSize() const override { return lMaxTelegramSize; }
    std::chrono::milliseconds replyTimeout() const override;
    int readyDescriptor() const override { return lClosed ? -1 : lStream->readyDescriptor(); }
    std::string describe() const override;
    std::string errorText() const override;

protected:
    /// Whether the far end closed the stream with a telegram half sent.
    bool closedMidTelegram() const { return lClosedMidTelegram; }

private:
    using Clock = ByteStream::Clock;

    IoStatus readMore(Clock::time_point vDeadline);
    IoStatus tooLong(std::size_t vSize);
    void dropWaitingBytes();
    IoStatus failure(ByteStream::Result vResult);
    IoStatus lose(std::string vWhy);

    std::unique_ptr<ByteStream> lStream;
    std::string lDescription;
    std::chrono::milliseconds lReplyTimeout;
    std::size_t lMaxTelegramSize;
    std::string lError;
    bool lClosed = false;
    bool lClosedMidTelegram = false;
    // Set by send(): the reply cannot be there yet, so the next read would only say "try again".
    bool lAwaitingReply = false;
    // Bytes read but not yet cut into frames: [lStart, lEnd) of lInput; one read may bring
    // several telegrams.
    std::uint8_t lInput[4 * Frame::kMaxFrameSize];
    std::size_t lStart = 0;
    std::size_t lEnd = 0;
    // A frame whose rest has not come when receive() times out stays here, and the next
    // receive() goes on with it: a reply that trickles in slower than its deadline is still one
    // frame, never the start of others.
    FrameAssembler lFrames;
};

} // namespace Comm
