/*
 * Drives the TCP transport, mostly through Ostrel::Block, against LoopbackPeer, a local server
 * that records telegrams and runs a callback for each. The callback decides whether to answer, to
 * send raw bytes or to hang up, and the tests then check the result or the text of the last
 * outcome.
 */
#include "loopback_peer.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <cstdlib>

using Bytes = std::vector<std::uint8_t>;
using OstrelTest::LoopbackPeer;

namespace {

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
    // Set after opening, so the connection itself is not held to these 50 ms.
    lCommunication->setTimeout(kShortTimeout);
    return lCommunication;
}

TEST(TcpLinkTest, ExchangesFramedTelegrams) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes& vTelegram) {
        // The tone request gets no answer, so the battery call succeeds only if playTone did not
        // wait for one.
        if (vTelegram == Bytes{0x00, 0x0B}) {
            vPeer.sendFrame(batteryReply(7800));
        }
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    lBlock.playTone(440, 200);
    EXPECT_EQ(lBlock.getBatteryLevel(), 7800);
    const auto lReceived = lPeer.received();
    ASSERT_EQ(lReceived.size(), 2u);
    // Both numbers are low byte first: 440 is 0x01B8, sent as B8 01, and 200 is sent as C8 00.
    EXPECT_EQ(lReceived[0], (Bytes{0x80, 0x03, 0xB8, 0x01, 0xC8, 0x00}));
}

TEST(TcpLinkTest, ConnectingThroughTheLinkVariable) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes&) { vPeer.sendFrame(batteryReply(1)); });
    ::setenv("OSTREL_LINK", lPeer.uri().c_str(), 1);
    // Built without a transport, so connect() has to find the peer through OSTREL_LINK. The
    // variable is removed before the checks to keep it from reaching later tests.
    Ostrel::Block lBlock;
    const bool lConnected = lBlock.connect();
    ::unsetenv("OSTREL_LINK");
    EXPECT_TRUE(lConnected);
    EXPECT_EQ(lBlock.getBatteryLevel(), 1);
}

// A full server closes a newcomer before any reply; one that goes in the middle of a reply
// went away for another reason.
TEST(TcpLinkTest, APeerClosingMidTelegramIsNotTakenForAFullServer) {
    LoopbackPeer lPeer([](LoopbackPeer& vPeer, const Bytes&) {
        // The length 05 00 announces five bytes but two follow, so the close falls inside the
        // telegram.
        vPeer.sendRaw({0x05, 0x00, 0x02, 0x0B});
        vPeer.dropClient();
    });
    Ostrel::Block lBlock(connectTo(lPeer));
    lBlock.getBatteryLevel();
    const Comm::Outcome lOutcome = lBlock.getCommunication()->lastOutcome();
    EXPECT_FALSE(lOutcome.ok());
    const std::string lMessage = lOutcome.message;
    EXPECT_NE(lMessage.find("in the middle of a telegram"), std::string::npos) << lMessage;
    EXPECT_EQ(lMessage.find("may be full"), std::string::npos) << lMessage;
}

TEST(TcpLinkTest, ARefusedConnectionSaysSo) {
    std::uint16_t lPort = 0;
    {
        // Lends its port number and is destroyed at the end of the block, which leaves a port
        // where nothing listens.
        LoopbackPeer lPeer([](LoopbackPeer&, const Bytes&) {});
        lPort = lPeer.port();
    }
    Comm::SerialCommunication lCommunication;
    EXPECT_FALSE(lCommunication.openUri("tcp://127.0.0.1:" + std::to_string(lPort)));
    EXPECT_NE(lCommunication.lastOutcome().message.find("cannot connect"), std::string::npos);
}

} // namespace
