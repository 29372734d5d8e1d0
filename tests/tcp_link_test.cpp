/*
 * Checks how the transport behaves over TCP when the brick answers properly, late, wrongly or not
 * at all. Each test gives a LoopbackPeer a handler that fixes the reply bytes, connects a Block to
 * it and asks for the battery level, then looks at the value and often at the last outcome too. A
 * failed battery request shows as 257, which is two reply bytes still at 1 (1 * 256 + 1).
 */
#include "loopback_peer.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <atomic>

using Bytes = std::vector<std::uint8_t>;
using OstrelTest::LoopbackPeer;

namespace {

// The time-out test expects "50 ms" in its message, so the two change together.
constexpr std::chrono::milliseconds kShortTimeout{50};

// Answers GETBATTERYLEVEL with `vMillivolts`.
Bytes batteryReply(unsigned int vMillivolts) {
    // Low byte first: 7800 is 0x1E78 and goes out as 78 1E.
    return {0x02, 0x0B, 0x00, static_cast<std::uint8_t>(vMillivolts & 0xFF),
            static_cast<std::uint8_t>(vMillivolts >> 8)};
}

std::shared_ptr<Comm::SerialCommunication> connectTo(const LoopbackPeer& vPeer) {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    EXPECT_TRUE(lCommunication->openUri(vPeer.uri())) << lCommunication->lastOutcome().message;
    lCommunication->setTimeout(kShortTimeout);
    return lCommunication;
}

TEST(TcpLinkTest, ExchangesFramedTelegrams) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes& vTelegram) {
        // The tone telegram gets no answer; only the battery request does.
        if (vTelegram == Bytes{0x00, 0x0B}) {
            vPeer.sendFrame(batteryReply(7800));
        }
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    lBlock.playTone(440, 200);
    // This reply also orders the test: the peer handles telegrams in turn, so the tone sent before
    // it has arrived by now.
    EXPECT_EQ(lBlock.getBatteryLevel(), 7800);
    const auto lReceived = lPeer.received();
    ASSERT_EQ(lReceived.size(), 2u);
    // 440 Hz is 0x01B8, sent as B8 01, and 200 ms is 0x00C8, sent as C8 00.
    EXPECT_EQ(lReceived[0], (Bytes{0x80, 0x03, 0xB8, 0x01, 0xC8, 0x00}));
}

TEST(TcpLinkTest, ConnectingThroughTheLinkVariable) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes&) { vPeer.sendFrame(batteryReply(1)); });
    ::setenv("OSTREL_LINK", lPeer.uri().c_str(), 1);
    Ostrel::Block lBlock;
    // connect() gets no address, so it has to find the peer through OSTREL_LINK. The result is
    // kept until the variable is unset, so that later tests do not see it.
    const bool lConnected = lBlock.connect();
    ::unsetenv("OSTREL_LINK");
    EXPECT_TRUE(lConnected);
    EXPECT_EQ(lBlock.getBatteryLevel(), 1);
}

TEST(TcpLinkTest, APeerThatNeverAnswersTimesOutAndTheLinkStaysUsable) {
    bool lAnswer = false;
    LoopbackPeer lPeer([&lAnswer](LoopbackPeer& vPeer, const Bytes&) {
        if (lAnswer) {
            vPeer.sendFrame(batteryReply(7000));
        }
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    EXPECT_EQ(lBlock.getCommunication()->lastOutcome().code, Comm::OutcomeCode::Timeout);
    EXPECT_EQ(lBlock.getCommunication()->lastOutcome().message,
              "no reply from the brick within 50 ms");
    lAnswer = true;
    // The same connection is used again, with no reconnect after the time-out.
    EXPECT_EQ(lBlock.getBatteryLevel(), 7000);
}

TEST(TcpLinkTest, AReplyWithTheWrongOpcodeIsRefused) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes&) {
        // The opcode is 0x0C where 0x0B was asked for. Had the reply been accepted, the level
        // would read 0x5555, or 21845.
        vPeer.sendFrame({0x02, 0x0C, 0x00, 0x55, 0x55});
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    EXPECT_EQ(lBlock.getCommunication()->lastOutcome().code, Comm::OutcomeCode::MalformedReply);
}

TEST(TcpLinkTest, AShortReplyLeavesUnwrittenBytesAtOne) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes&) {
        // Only the low byte of the level arrives; the high byte keeps its 1, which gives 256 + 16
        // = 272.
        vPeer.sendFrame({0x02, 0x0B, 0x00, 0x10});
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    EXPECT_EQ(lBlock.getBatteryLevel(), 1 * 256 + 0x10);
}

TEST(TcpLinkTest, APeerThatClosesMidReplyIsALostLink) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes&) {
        // The length promises 5 bytes but only 2 follow before the connection drops.
        vPeer.sendRaw({0x05, 0x00, 0x02, 0x0B});
        vPeer.dropClient();
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    EXPECT_EQ(lBlock.getCommunication()->lastOutcome().code, Comm::OutcomeCode::LinkLost);
    // Later calls fail at once instead of waiting.
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    EXPECT_EQ(lBlock.getCommunication()->lastOutcome().code, Comm::OutcomeCode::LinkLost);
}

TEST(TcpLinkTest, AGarbageLengthIsAMalformedReply) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes&) {
        // FF 7F announces 32767 bytes. The test wants this refused as malformed, not waited for
        // until the time-out.
        vPeer.sendRaw({0xFF, 0x7F, 0x02, 0x0B, 0x00});
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    EXPECT_EQ(lBlock.getCommunication()->lastOutcome().code, Comm::OutcomeCode::MalformedReply);
}

TEST(TcpLinkTest, ALateReplyIsNotTakenForTheNextOne) {
    // Declared before the peer and so destroyed after it, since the handler counts here on the
    // peer's thread.
    std::atomic<int> lRequests{0};
    LoopbackPeer lPeer([&lRequests](LoopbackPeer& vPeer, const Bytes&) {
        if (++lRequests > 1) {
            vPeer.sendFrame(batteryReply(2222));
        }
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    // The first request's reply turns up only after it gave up.
    lPeer.sendFrame(batteryReply(1111));
    // The 1111 was sent before this request, so a transport that simply took the next telegram
    // would return it.
    EXPECT_EQ(lBlock.getBatteryLevel(), 2222);
}

TEST(TcpLinkTest, ARefusedConnectionSaysSo) {
    std::uint16_t lPort = 0;
    {
        // The peer lives just long enough to get a port number from the system; the test counts on
        // nothing listening there after this block.
        LoopbackPeer lPeer([](LoopbackPeer&, const Bytes&) {});
        lPort = lPeer.port();
    }
    Comm::SerialCommunication lCommunication;
    EXPECT_FALSE(lCommunication.openUri("tcp://127.0.0.1:" + std::to_string(lPort)));
    EXPECT_NE(lCommunication.lastOutcome().message.find("cannot connect"), std::string::npos);
}

} // namespace
