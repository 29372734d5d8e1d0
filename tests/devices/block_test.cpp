/*
 * Drives Block over a scripted transport and compares the raw bytes it sends and the values it
 * returns. The transport carries two handles: the communication object goes to the Block, while
 * the shared script stays with the test, recording telegrams in sent and supplying answers through
 * responder. A responder has to be installed before the call that needs it; without one, a request
 * that expects an answer ends in a timeout. Default-constructed Blocks cover the case of no link.
 */
#include "scripted_link.h"

#include <ostrel/block.h>

#include <gtest/gtest.h>

#include <cstring>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyWith;

namespace {

// One tone and the six bytes it must become: two fixed bytes, then frequency and duration, low
// byte first. 440 is 0x01B8, so it travels as B8 01.
struct ToneCase {
    int frequency;
    int duration;
    Bytes telegram;
};

class PlayToneTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(PlayToneTest, SendsTheSplitFieldsWithoutReply) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Block lBlock(lTransport.communication);
    // No responder is installed, so the 1 shows that playTone does not wait for an answer.
    EXPECT_EQ(lBlock.playTone(GetParam().frequency, GetParam().duration), 1);
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    EXPECT_EQ(lTransport.script->sent[0], GetParam().telegram);
}

// Negative values are split by division and remainder, not as two's complement: -300 % 256 is -44,
// stored as D4, and -300 / 256 is -1, stored as FF. Two's complement would give D4 FE.
INSTANTIATE_TEST_SUITE_P(
    Fields, PlayToneTest,
    ::testing::Values(ToneCase{440, 200, {0x80, 0x03, 0xB8, 0x01, 0xC8, 0x00}},
                      ToneCase{0, 0, {0x80, 0x03, 0x00, 0x00, 0x00, 0x00}},
                      ToneCase{65535, 65535, {0x80, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}},
                      // The remainder keeps the sign of a negative value.
                      ToneCase{-1, 0, {0x80, 0x03, 0xFF, 0x00, 0x00, 0x00}},
                      ToneCase{-300, 10, {0x80, 0x03, 0xD4, 0xFF, 0x0A, 0x00}}),
    [](const ::testing::TestParamInfo<ToneCase>& vInfo) {
        // GoogleTest accepts only letters, digits and underscores here, so the sign is spelled
        // out: -300 and 10 become minus300Hz_10ms.
        const auto lName = [](int vValue) {
            return (vValue < 0 ? "minus" : "") + std::to_string(vValue < 0 ? -vValue : vValue);
        };
        return lName(vInfo.param.frequency) + "Hz_" + lName(vInfo.param.duration) + "ms";
    });

TEST(BlockTest, StopToneSendsOneByteWithoutReply) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Block lBlock(lTransport.communication);
    EXPECT_EQ(lBlock.stopTone(), 1);
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    EXPECT_EQ(lTransport.script->sent[0], (Bytes{0x80, 0x0C}));
}

TEST(BlockTest, BatteryLevelComesFromReplyBytesTwoAndThree) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith({0x10, 0x1E});
    Ostrel::Block lBlock(lTransport.communication);
    // The low byte comes first: 10 1E reads as 0x1E10, or 7696.
    EXPECT_EQ(lBlock.getBatteryLevel(), 30 * 256 + 16);
    EXPECT_EQ(lTransport.script->sent[0], (Bytes{0x00, 0x0B}));
}

TEST(BlockTest, BatteryLevelWithoutReplyReadsTheUntouchedBuffer) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Block lBlock(lTransport.communication);
    // Both bytes keep their prefilled 0x01, giving 1 * 256 + 1. The number alone cannot reveal the
    // failure; the outcome does.
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    EXPECT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::Timeout);
}

TEST(BlockTest, BatteryLevelOnAnUnconnectedBlockIs257) {
    Ostrel::Block lBlock;
    EXPECT_EQ(lBlock.getBatteryLevel(), 257);
    EXPECT_EQ(lBlock.getCommunication()->lastOutcome().code, Comm::OutcomeCode::NoLink);
}

// Builds a 30-byte zeroed payload with the name at its start. Capping the copy at 15 bytes keeps a
// long name out of the address bytes behind it.
Bytes deviceInfoWithName(const std::string& vName) {
    Bytes lPayload(30, 0x00);
    std::memcpy(lPayload.data(), vName.data(), std::min<std::size_t>(vName.size(), 15));
    return lPayload;
}

TEST(BlockTest, GetNameReadsGetDeviceInfo) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith(deviceInfoWithName("MYNXT"));
    Ostrel::Block lBlock(lTransport.communication);
    std::string lName = "stale";
    lBlock.getName(lName);
    EXPECT_EQ(lName, "MYNXT");
    EXPECT_EQ(lTransport.script->sent[0], (Bytes{0x01, 0x9B}));
}

TEST(BlockTest, GetNameOfFifteenCharactersHasNoNulOfItsOwn) {
    auto lTransport = makeScriptedTransport();
    Bytes lPayload = deviceInfoWithName("ABCDEFGHIJKLMNO");
    lPayload[15] = 0x00; // the Bluetooth address follows the name field directly
    lPayload[16] = 0x16;
    lTransport.script->responder = replyWith(lPayload);
    Ostrel::Block lBlock(lTransport.communication);
    std::string lName;
    lBlock.getName(lName);
    EXPECT_EQ(lName, "ABCDEFGHIJKLMNO");
}

TEST(BlockTest, GetNameWithoutReplyIsEmpty) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Block lBlock(lTransport.communication);
    std::string lName = "stale";
    lBlock.getName(lName);
    EXPECT_EQ(lName, "");
}

TEST(BlockTest, GetNameDecodesTheBricksCodePage) {
    auto lTransport = makeScriptedTransport();
    // The literal is split because a hex escape would swallow the following b as another digit. F6
    // becomes ö and 80 becomes the euro sign, two and three bytes in UTF-8.
    lTransport.script->responder = replyWith(deviceInfoWithName("R\xF6"
                                                                "bi\x80"));
    Ostrel::Block lBlock(lTransport.communication);
    std::string lName;
    lBlock.getName(lName);
    EXPECT_EQ(lName, "R\xC3\xB6"
                     "bi\xE2\x82\xAC");
}

TEST(BlockTest, SetNameSendsSixteenByteFieldCutToFifteen) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith({});
    Ostrel::Block lBlock(lTransport.communication);
    lBlock.setName(std::string(255, 'x'));
    Bytes lExpected{0x01, 0x98};
    lExpected.insert(lExpected.end(), 15, 'x');
    lExpected.push_back(0x00);
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    EXPECT_EQ(lTransport.script->sent[0], lExpected);
}

TEST(BlockTest, SetNameEncodesUtf8AndReplacesWhatTheBrickCannotShow) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith({});
    Ostrel::Block lBlock(lTransport.communication);
    lBlock.setName("K\xC3\xA4t\xE2\x98\x83"); // "Kät" and a snowman
    // The three UTF-8 bytes of the snowman shrink to a single question mark, and zeros fill the
    // field to 16 bytes.
    Bytes lExpected{0x01, 0x98, 'K', 0xE4, 't', '?'};
    lExpected.resize(2 + 16, 0x00);
    EXPECT_EQ(lTransport.script->sent[0], lExpected);
}

TEST(BlockTest, TheTransportGoesExactlyOnceWithTheBlock) {
    // This copy keeps the destruction counter readable after the transport is gone.
    auto lTransport = makeScriptedTransport();
    auto lScript = lTransport.script;
    {
        Ostrel::Block lBlock(std::move(lTransport.communication));
        EXPECT_EQ(lScript->destroyed, 0);
    }
    EXPECT_EQ(lScript->destroyed, 1);
}

TEST(BlockTest, AnUnconnectedBlockHasItsTransport) {
    Ostrel::Block lBlock;
    ASSERT_NE(lBlock.getCommunication(), nullptr);
    EXPECT_FALSE(lBlock.getCommunication()->isOpen());
    EXPECT_EQ(lBlock.disconnect(), 1);
    // Even with no open link the result is 1, so it does not confirm that a tone was sent.
    EXPECT_EQ(lBlock.playTone(440, 100), 1);
}

} // namespace
