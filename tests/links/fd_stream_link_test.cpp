#include "links/stream/fd_stream_link.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every byte is written before the link reads, so a receive never needs to wait.
constexpr std::chrono::milliseconds kNoWait{0};

// A framed link on one end of a socket pair; the test writes the peer's bytes to the other.
class FdStreamLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        int lPair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, lPair), 0);
        lLink = std::make_unique<Comm::FdStreamLink>(lPair[0], "socket pair", kNoWait);
        lPeer = lPair[1];
    }
    void TearDown() override { ::close(lPeer); }

    void writePeer(const Bytes& vBytes) {
        ASSERT_EQ(::write(lPeer, vBytes.data(), vBytes.size()),
                  static_cast<ssize_t>(vBytes.size()));
    }
    Comm::IoStatus receive(Bytes& vTelegram) {
        std::uint8_t lBuffer[Comm::kMaxTelegramSize];
        std::size_t lLength = 0;
        const Comm::IoStatus lStatus = lLink->receive(lBuffer, sizeof lBuffer, lLength, kNoWait);
        vTelegram.assign(lBuffer, lBuffer + (lStatus == Comm::IoStatus::Ok ? lLength : 0));
        return lStatus;
    }

    std::unique_ptr<Comm::FdStreamLink> lLink;
    int lPeer = -1;
};

// A frame cut short by a time-out, wherever the cut falls, is finished by the next receive (a
// caller may wait in short steps); discardPending() throws such a start away, and the link is in
// step again for the frame after that. A cut inside the length word once made the next read take
// its second byte for a frame start.
TEST_F(FdStreamLinkTest, AFrameCutShortByATimeoutNeverPutsTheStreamOutOfStep) {
    const Bytes lFrame{0x05, 0x00, 0x02, 0x0B, 0x00, 0x78, 0x1E};
    const Bytes lTail(lFrame.begin() + 2, lFrame.end());
    for (std::size_t lCut = 1; lCut < lFrame.size(); ++lCut) {
        SCOPED_TRACE("cut after " + std::to_string(lCut) + " bytes");
        Bytes lTelegram;
        writePeer(Bytes(lFrame.begin(), lFrame.begin() + static_cast<long>(lCut)));
        EXPECT_EQ(receive(lTelegram), Comm::IoStatus::Timeout);
        writePeer(Bytes(lFrame.begin() + static_cast<long>(lCut), lFrame.end()));
        ASSERT_EQ(receive(lTelegram), Comm::IoStatus::Ok);
        EXPECT_EQ(lTelegram, lTail);

        writePeer(Bytes(lFrame.begin(), lFrame.begin() + static_cast<long>(lCut)));
        EXPECT_EQ(receive(lTelegram), Comm::IoStatus::Timeout);
        lLink->discardPending();
        writePeer(Bytes(lFrame.begin() + static_cast<long>(lCut), lFrame.end()));
        writePeer(lFrame);
        // The rest of the dropped frame is no frame: its bytes go with the next discard.
        lLink->discardPending();
        writePeer(lFrame);
        ASSERT_EQ(receive(lTelegram), Comm::IoStatus::Ok);
        EXPECT_EQ(lTelegram, lTail);
    }
}

// A frame longer than the caller's buffer is refused as soon as its length is in, without
// waiting for a body that may never come; what follows it is thrown away with it.
TEST_F(FdStreamLinkTest, AFrameLongerThanTheBufferIsRefusedOnItsHeader) {
    std::uint8_t lBuffer[4];
    std::size_t lLength = 0;
    writePeer({0x05, 0x00, 0x02, 0x0B});
    EXPECT_EQ(lLink->receive(lBuffer, sizeof lBuffer, lLength, kNoWait), Comm::IoStatus::Malformed);
    writePeer({0x03, 0x00, 0x02, 0x0B, 0x00});
    EXPECT_EQ(lLink->receive(lBuffer, sizeof lBuffer, lLength, kNoWait), Comm::IoStatus::Ok);
    EXPECT_EQ(lLength, 3u);
}

} // namespace
