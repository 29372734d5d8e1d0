// Arbitrary bytes arriving on a framed stream (Bluetooth, serial device, TCP) through a socket
// pair. The first byte picks what reads them:
// - even: FdStreamLink::receive directly, checked against a plain reading of the frames: every
//   telegram must come out whole and unchanged, the first bad or unfinished frame must be
//   reported as the right failure, and the link must then be back in step;
// - odd: the transport on top, for a run of requests each followed by a chunk of bytes from the
//   peer, checked as in the unframed target.
#include "byte_reader.h"
#include "links/stream/fd_stream_link.h"

#include <ostrel/serial_communication.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Comm::IoStatus;
using OstrelFuzz::ByteReader;

// Every byte is written before it is read, so no read has a reason to wait.
constexpr std::chrono::milliseconds kNoWait{0};
// Socket buffers hold far more than this; larger inputs would only block the writer.
constexpr std::size_t kMaxInput = 32 * 1024;

void require(bool vCondition) {
    if (!vCondition) {
        std::abort();
    }
}

void writeAll(int vFd, const std::uint8_t* vBytes, std::size_t vLength) {
    while (vLength > 0) {
        const ssize_t lWritten = ::write(vFd, vBytes, vLength);
        require(lWritten > 0);
        vBytes += lWritten;
        vLength -= static_cast<std::size_t>(lWritten);
    }
}

// What the link should make of `vStream`: the telegrams before the first bad or unfinished
// frame, the status it must then report, and the bytes of an unfinished frame left over.
struct Expected {
    std::vector<std::vector<std::uint8_t>> telegrams;
    IoStatus end = IoStatus::Timeout;
    std::vector<std::uint8_t> unfinished;
};

Expected readFrames(const std::vector<std::uint8_t>& vStream, std::size_t vCapacity,
                    bool vPeerClosed) {
    Expected lResult;
    const IoStatus lCutShort = vPeerClosed ? IoStatus::Closed : IoStatus::Timeout;
    std::size_t lAt = 0;
    for (;;) {
        const std::size_t lLeft = vStream.size() - lAt;
        if (lLeft < 2) {
            lResult.end = lCutShort;
            lResult.unfinished.assign(vStream.begin() + static_cast<long>(lAt), vStream.end());
            return lResult;
        }
        const std::size_t lSize = vStream[lAt] | (static_cast<std::size_t>(vStream[lAt + 1]) << 8);
        if (lSize == 0 || lSize > Comm::kMaxTelegramSize || lSize > vCapacity) {
            lResult.end = IoStatus::Malformed;
            return lResult;
        }
        if (lLeft - 2 < lSize) {
            lResult.end = lCutShort;
            lResult.unfinished.assign(vStream.begin() + static_cast<long>(lAt), vStream.end());
            return lResult;
        }
        lResult.telegrams.emplace_back(vStream.begin() + static_cast<long>(lAt + 2),
                                       vStream.begin() + static_cast<long>(lAt + 2 + lSize));
        lAt += 2 + lSize;
    }
}

// Receives until the link reports the end `vExpected` foresees, checking every telegram.
void receiveExpected(Comm::FdStreamLink& vLink, std::vector<std::uint8_t>& vBuffer,
                     const Expected& vExpected) {
    for (const auto& lTelegram : vExpected.telegrams) {
        std::size_t lLength = 0;
        require(vLink.receive(vBuffer.data(), vBuffer.size(), lLength, kNoWait) == IoStatus::Ok);
        require(lLength == lTelegram.size());
        require(std::memcmp(vBuffer.data(), lTelegram.data(), lLength) == 0);
    }
    std::size_t lLength = 0;
    require(vLink.receive(vBuffer.data(), vBuffer.size(), lLength, kNoWait) == vExpected.end);
}

// Two bursts from the peer with a receive that times out between them: a frame cut short by the
// time-out is finished by the second burst, whatever the cut, and never out of step.
void receiveFrames(int vLinkFd, int vPeerFd, ByteReader& vInput) {
    const bool lClosePeer = (vInput.takeByte() & 1) != 0;
    const std::size_t lCapacity = 1 + static_cast<std::size_t>(vInput.takeBelow(80));
    const std::size_t lFirstLength = vInput.takeByte() | (vInput.takeByte() << 8);
    const std::vector<std::uint8_t> lFirst = vInput.takeBytes(lFirstLength);
    const std::vector<std::uint8_t> lSecond = vInput.takeBytes(vInput.remaining());

    Comm::FdStreamLink lLink(vLinkFd, "socket pair", kNoWait);
    std::vector<std::uint8_t> lBuffer(lCapacity);
    writeAll(vPeerFd, lFirst.data(), lFirst.size());
    const Expected lExpected = readFrames(lFirst, lCapacity, false);
    receiveExpected(lLink, lBuffer, lExpected);

    writeAll(vPeerFd, lSecond.data(), lSecond.size());
    if (lClosePeer) {
        ::shutdown(vPeerFd, SHUT_WR);
    }
    std::vector<std::uint8_t> lRest =
        lExpected.end == IoStatus::Timeout ? lExpected.unfinished : std::vector<std::uint8_t>{};
    lRest.insert(lRest.end(), lSecond.begin(), lSecond.end());
    receiveExpected(lLink, lBuffer, readFrames(lRest, lCapacity, lClosePeer));
}

// FdStreamLink with the fuzzer as the brick: after each telegram sent, the next chunk of input
// goes out from the peer's end. Receives never wait, since the chunk is already there.
class PeerFedLink : public Comm::Link {
public:
    PeerFedLink(int vLinkFd, int vPeerFd, ByteReader& vInput)
        : lInner(vLinkFd, "socket pair", kNoWait), lPeerFd(vPeerFd), lInput(vInput) {}

    IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        const IoStatus lStatus = lInner.send(vTelegram, vLength);
        // Nobody reads the requests; take them off the peer's end so that a long run of them
        // never fills the socket and makes the link's send wait out its time-out.
        std::uint8_t lScratch[512];
        while (::recv(lPeerFd, lScratch, sizeof lScratch, MSG_DONTWAIT) > 0) {
        }
        const auto lChunk = lInput.takeBytes(lInput.takeByte());
        writeAll(lPeerFd, lChunk.data(), lChunk.size());
        if (lInput.remaining() == 0) {
            ::shutdown(lPeerFd, SHUT_WR);
        }
        return lStatus;
    }
    IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                     std::chrono::milliseconds) override {
        return lInner.receive(vBuffer, vCapacity, vLength, kNoWait);
    }
    void discardPending() override { lInner.discardPending(); }
    std::chrono::milliseconds replyTimeout() const override { return lInner.replyTimeout(); }
    std::string describe() const override { return lInner.describe(); }
    std::string errorText() const override { return lInner.errorText(); }

private:
    Comm::FdStreamLink lInner;
    int lPeerFd;
    ByteReader& lInput;
};

void exchangeOverFrames(int vLinkFd, int vPeerFd, ByteReader& vInput) {
    Comm::SerialCommunication lCommunication;
    lCommunication.openLink(std::make_unique<PeerFedLink>(vLinkFd, vPeerFd, vInput));
    while (vInput.remaining() > 0) {
        const std::uint8_t lBody[] = {vInput.takeByte(), vInput.takeByte()};
        std::vector<std::uint8_t> lReply(1 + static_cast<std::size_t>(vInput.takeBelow(64)), 0xA5);
        lCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply.data(),
                                         static_cast<std::int32_t>(lReply.size()));
        const Comm::Outcome& lOutcome = lCommunication.lastOutcome();
        if (lOutcome.ok()) {
            require(lReply[0] == lBody[0]);
        } else if (lOutcome.code != Comm::OutcomeCode::BrickStatus) {
            require(lReply[0] == 0xA5);
            require(!lOutcome.message.empty());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* vData, std::size_t vSize) {
    if (vSize > kMaxInput) {
        return 0;
    }
    int lPair[2];
    require(::socketpair(AF_UNIX, SOCK_STREAM, 0, lPair) == 0);
    ByteReader lInput(vData, vSize);
    // The link owns and closes its end; the peer's end is closed here.
    if ((lInput.takeByte() & 1) == 0) {
        receiveFrames(lPair[0], lPair[1], lInput);
    } else {
        exchangeOverFrames(lPair[0], lPair[1], lInput);
    }
    ::close(lPair[1]);
    return 0;
}
