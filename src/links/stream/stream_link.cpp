#include "links/stream/stream_link.h"

#include <algorithm>
#include <cstring>

namespace Comm {
namespace {

// How long a write may wait for the peer to take the bytes.
constexpr std::chrono::milliseconds kWriteTimeout{1000};
// Throwing away what waits stops after this many telegrams (or reads of raw bytes), so that a
// peer that never stops sending cannot hold the caller.
constexpr int kMaxDiscarded = 64;

} // namespace

StreamLink::StreamLink(std::unique_ptr<ByteStream> vStream, std::string vDescription,
                       std::chrono::milliseconds vReplyTimeout, std::size_t vMaxTelegramSize)
    : lStream(std::move(vStream)), lDescription(std::move(vDescription)),
      lReplyTimeout(vReplyTimeout), lMaxTelegramSize(std::min(vMaxTelegramSize, kMaxTelegramSize)) {
}

IoStatus StreamLink::send(const std::uint8_t* vTelegram, std::size_t vLength) {
    if (lClosed) {
        return IoStatus::Closed;
    }
    if (vLength == 0 || vLength > lMaxTelegramSize) {
        lError = "a telegram of " + std::to_string(vLength) + " bytes (this link carries 1 to " +
                 std::to_string(lMaxTelegramSize) + ")";
        return IoStatus::Error;
    }
    std::uint8_t lFrame[Frame::kMaxFrameSize];
    Frame::putHeader(lFrame, vLength);
    std::memcpy(lFrame + Frame::kHeaderSize, vTelegram, vLength);
    const std::size_t lSize = vLength + Frame::kHeaderSize;
    std::size_t lDone = 0;
    const ByteStream::Result lResult =
        lStream->write(lFrame, lSize, lDone, Clock::now() + kWriteTimeout);
    const IoStatus lStatus = failure(lResult);
    if (lStatus != IoStatus::Ok && lDone > 0 && !lClosed) {
        // The peer has the start of a frame and would read the next request as its rest.
        return lose("the request was cut off after " + std::to_string(lDone) + " of " +
                    std::to_string(lSize) + " bytes (" + lError + "); open the link again");
    }
    lAwaitingReply = lStatus == IoStatus::Ok;
    return lStatus;
}

IoStatus StreamLink::receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                             std::chrono::milliseconds vTimeout) {
    if (lClosed) {
        return IoStatus::Closed;
    }
    const auto lDeadline = Clock::now() + vTimeout;
    for (;;) {
        while (lStart < lEnd) {
            std::size_t lUsed = 0;
            const FrameAssembler::Step lStep = lFrames.take(lInput + lStart, lEnd - lStart, lUsed);
            lStart += lUsed;
            if (lStep == FrameAssembler::Step::BadLength) {
                lError = "frame length " + std::to_string(lFrames.badLength());
                // Whatever follows a broken length cannot be told apart from a frame start.
                dropWaitingBytes();
                return IoStatus::Malformed;
            }
            if (lStep != FrameAssembler::Step::Telegram) {
                continue;
            }
            const std::size_t lSize = lFrames.telegramLength();
            if (lSize > vCapacity) {
                return tooLong(lSize);
            }
            std::memcpy(vBuffer, lFrames.telegram(), lSize);
            vLength = lSize;
            return IoStatus::Ok;
        }
        // A frame too long for the caller is known as soon as its header is in: its rest is
        // not waited for.
        if (lFrames.announcedLength() > vCapacity) {
            return tooLong(lFrames.announcedLength());
        }
        // Every byte read is in the assembler now; a frame cut short by the time stays there:
        // the caller may wait on for its rest, or discardPending() drops it.
        lStart = lEnd = 0;
        const IoStatus lStatus = readMore(lDeadline);
        if (lStatus != IoStatus::Ok) {
            return lStatus;
        }
    }
}

void StreamLink::discardPending() {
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
    if (lFrames.midFrame() || lEnd > lStart) {
        dropWaitingBytes();
    }
}

std::chrono::milliseconds StreamLink::replyTimeout() const { return lReplyTimeout; }

std::string StreamLink::describe() const { return lDescription; }

std::string StreamLink::errorText() const { return lError; }

// One read into the buffer. Right after a request the reply cannot be there yet, so the stream
// may start with the wait instead of a read that would only say "try again".
IoStatus StreamLink::readMore(Clock::time_point vDeadline) {
    const bool lExpectWait = lAwaitingReply;
    lAwaitingReply = false;
    std::size_t lRead = 0;
    const ByteStream::Result lResult =
        lStream->read(lInput + lEnd, sizeof lInput - lEnd, lRead, vDeadline, lExpectWait);
    lEnd += lRead;
    if (lResult == ByteStream::Result::Ended && (lFrames.midFrame() || lEnd > lStart)) {
        lClosedMidTelegram = true;
        return lose("the peer closed the connection in the middle of a telegram");
    }
    return failure(lResult);
}

IoStatus StreamLink::tooLong(std::size_t vSize) {
    lError = "a telegram of " + std::to_string(vSize) + " bytes";
    dropWaitingBytes();
    return IoStatus::Malformed;
}

// Drops the buffer and the raw bytes already waiting, a bounded number of reads of them.
void StreamLink::dropWaitingBytes() {
    lStart = lEnd = 0;
    lFrames.reset();
    for (int lCount = 0; lCount < kMaxDiscarded && !lClosed; ++lCount) {
        std::size_t lRead = 0;
        const ByteStream::Result lResult =
            lStream->read(lInput, sizeof lInput, lRead, Clock::now(), false);
        if (lResult != ByteStream::Result::Ok) {
            if (lResult != ByteStream::Result::Timeout) {
                failure(lResult);
            }
            break;
        }
    }
}

// What a stream's result means for the link; a lost stream closes it for good.
IoStatus StreamLink::failure(ByteStream::Result vResult) {
    switch (vResult) {
    case ByteStream::Result::Ok: return IoStatus::Ok;
    case ByteStream::Result::Timeout: lError = "time-out"; return IoStatus::Timeout;
    case ByteStream::Result::Ended: return lose("the peer closed the connection");
    case ByteStream::Result::Lost: return lose(lStream->errorText());
    case ByteStream::Result::Failed: break;
    }
    lError = lStream->errorText();
    return IoStatus::Error;
}

IoStatus StreamLink::lose(std::string vWhy) {
    lClosed = true;
    lError = std::move(vWhy);
    return IoStatus::Closed;
}

} // namespace Comm
