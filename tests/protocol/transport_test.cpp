/*
 * Drives a SerialCommunication over a scripted link that records what is sent, plays back the
 * replies a test chooses and counts drains. Results are read from two places: the caller's buffer,
 * filled beforehand so that untouched bytes show, and lastOutcome(). The transport carries state
 * from one exchange to the next, such as replies still owed after a time-out or a need to drain,
 * so the order of calls within a test matters. The last tests cover the time-out's limits and the
 * environment variable that overrides the link.
 */
#include "environment.h"
#include "scripted_link.h"

#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyWith;

namespace {

// The fill marks bytes the transport has not written. Two of them read as a number give 0x0101, or
// 257, so a reply byte of 0x01 cannot be told from an untouched one.
std::array<std::uint8_t, 8> ones() {
    std::array<std::uint8_t, 8> lBuffer{};
    lBuffer.fill(0x01);
    return lBuffer;
}

// The first byte is the opcode, which a reply must repeat: the hand-written replies to this
// request carry 0x07 right after the type byte 0x02.
const std::uint8_t kGetInputValues[] = {0x07, 0x02};

TEST(TransportTest, FlagChoosesTheTypeByte) {
    auto lTransport = makeScriptedTransport();
    auto lReply = ones();
    lTransport.communication->sendDirectCommand(0, kGetInputValues, 2, nullptr, 0);
    // Set only now because the first command, with flag 0, waits for no reply.
    lTransport.script->responder = replyWith({});
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 2);
    ASSERT_EQ(lTransport.script->sent.size(), 2u);
    // The transport puts the type byte in front of the caller's two bytes: 0x80 when no reply is
    // wanted, 0x00 when one is.
    EXPECT_EQ(lTransport.script->sent[0], (Bytes{0x80, 0x07, 0x02}));
    EXPECT_EQ(lTransport.script->sent[1], (Bytes{0x00, 0x07, 0x02}));
}

TEST(TransportTest, CopiesTheReplyFromItsSecondByteAndNeverPastTheLength) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11});
    auto lReply = ones();
    // The length 5 counts from the opcode: 07 and 00, then AA BB CC. The type byte is left out,
    // the bytes from DD on are dropped, and the last three places keep their fill.
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 5);
    EXPECT_EQ(lReply, (std::array<std::uint8_t, 8>{0x07, 0x00, 0xAA, 0xBB, 0xCC, 1, 1, 1}));
    EXPECT_TRUE(lTransport.communication->lastOutcome().ok());
}

TEST(TransportTest, FailedExchangesWriteNothingAndSayWhy) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        Comm::OutcomeCode code;
    };
    // An empty list means silence and ends as a time-out; anything that arrives but cannot be used
    // is MalformedReply. The telegram with 0x42 is well formed, but holds only three bytes after
    // its type where eight are asked for.
    const Case lCases[] = {
        {"no reply", {}, Comm::OutcomeCode::Timeout},
        {"wrong opcode", {{0x02, 0x06, 0x00, 0x05}}, Comm::OutcomeCode::MalformedReply},
        {"not a reply", {{0x00, 0x07, 0x00, 0x05}}, Comm::OutcomeCode::MalformedReply},
        {"one byte", {{0x02}}, Comm::OutcomeCode::MalformedReply},
        // Once a success with the fill bytes read as values (257 mV).
        {"shorter than asked with status 0",
         {{0x02, 0x07, 0x00, 0x42}},
         Comm::OutcomeCode::MalformedReply},
        {"no status byte", {{0x02, 0x07}}, Comm::OutcomeCode::MalformedReply},
    };
    for (const auto& lCase : lCases) {
        auto lTransport = makeScriptedTransport();
        lTransport.script->responder = [&lCase](const Bytes&) { return lCase.replies; };
        auto lReply = ones();
        lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 8);
        // Even the bytes that did arrive must not be copied, so a caller does not mistake part of
        // a reply for values.
        EXPECT_EQ(lReply, ones()) << lCase.name;
        EXPECT_EQ(lTransport.communication->lastOutcome().code, lCase.code) << lCase.name;
        EXPECT_FALSE(lTransport.communication->lastOutcome().message.empty()) << lCase.name;
    }
}

TEST(TransportTest, AStrayTelegramBeforeTheReplyIsSkipped) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = [](const Bytes&) {
        // A telegram with another opcode is passed over when the right one follows. Alone, as in
        // the "wrong opcode" case above, it ends the exchange as MalformedReply.
        return std::vector<Bytes>{{0x02, 0x0B, 0x00, 0x99}, {0x02, 0x07, 0x00, 0x42}};
    };
    auto lReply = ones();
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    EXPECT_EQ(lReply[2], 0x42);
    EXPECT_TRUE(lTransport.communication->lastOutcome().ok());
}

// Draining costs system calls (and over USB a wait), so it follows only an exchange that ended
// unclean (a stray telegram). A time-out drains nothing: its late reply is owed, counted and
// dropped when it comes, and never answers the next request.
TEST(TransportTest, OnlyWhatFollowsAnUncleanExchangeIsDrained) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith({0x42});
    auto lReply = ones();
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    EXPECT_EQ(lTransport.script->drained, 0);

    // With no responder the brick is silent, so this request times out and its reply stays owed.
    lTransport.script->responder = nullptr;
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    ASSERT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::Timeout);
    lTransport.script->incoming.push_back({0x02, 0x07, 0x00, 0x99});
    lTransport.script->responder = replyWith({0x42});
    // The buffer still holds 0x42 from the earlier exchanges; without a new fill the next check
    // could pass on old data.
    lReply = ones();
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    EXPECT_EQ(lReply[2], 0x42);
    // Dropping an owed reply does not make the exchange unclean.
    EXPECT_EQ(lTransport.script->drained, 0);

    // A stray ahead of the reply: what waits behind it is drained before the next request.
    lTransport.script->incoming.push_back({0x02, 0x0C, 0x00, 0x99, 0x99});
    // Skips the stray and succeeds, but marks the exchange as unclean. The drain itself waits for
    // the next request.
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    EXPECT_EQ(lReply[2], 0x42);
    lTransport.script->incoming.push_back({0x02, 0x0C, 0x00, 0x99, 0x99});
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    // The second stray was removed by that drain before the request went out, so this exchange
    // ends clean, and the one that follows has no reason to drain.
    EXPECT_EQ(lTransport.script->drained, 1);
    // A command without a reply (a motor stop) never drains.
    lTransport.script->incoming.push_back({0x02, 0x0C, 0x00, 0x99, 0x99});
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    lTransport.script->incoming.push_back({0x02, 0x0B, 0x00, 0x99, 0x99});
    // The exchange before this one met a stray, so a request that wants a reply would drain here.
    // The count staying at 1 shows that a command without a reply does not.
    lTransport.communication->sendDirectCommand(0, kGetInputValues, 2, nullptr, 0);
    EXPECT_EQ(lTransport.script->drained, 1);
    EXPECT_TRUE(lTransport.communication->lastOutcome().ok());
}

// However late the owed reply comes, and whatever came between, it never answers a newer
// request: a probe that can be told apart goes first when the opcode is owed, and a reply owed
// to a timed-out request is dropped even after the next request's own exchanges.
TEST(TransportTest, AnOwedReplyNeverAnswersANewerRequest) {
    auto lTransport = makeScriptedTransport();
    auto lReply = ones();
    // No responder is set, so this times out and leaves a reply with opcode 0x07 owed.
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    ASSERT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::Timeout);
    // The brick answers nothing yet: the probe times out, and the request is not sent.
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    EXPECT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::Timeout);
    // Two telegrams, not three: the first request and the probe. Its opcode 0x0B differs from the
    // owed 0x07, so the answers cannot be confused; as it got none, the second request was held
    // back.
    ASSERT_EQ(lTransport.script->sent.size(), 2u);
    EXPECT_EQ(lTransport.script->sent[1], (Bytes{0x00, 0x0B}));
    EXPECT_EQ(lReply, ones());
    // Now both owed replies come, then the brick answers what it is asked.
    lTransport.script->incoming.push_back({0x02, 0x07, 0x00, 0x99});
    lTransport.script->incoming.push_back({0x02, 0x0B, 0x00, 0x99, 0x99});
    lTransport.script->responder = replyWith({0x42});
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    // 0x99 here would mean that the reply owed to the first request had been taken for the answer
    // to this one.
    EXPECT_EQ(lReply[2], 0x42);
    EXPECT_TRUE(lTransport.communication->lastOutcome().ok());
    // Nothing is owed any more: the next request goes alone.
    const std::size_t lSent = lTransport.script->sent.size();
    // One more telegram exactly: a probe would make it two.
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    EXPECT_EQ(lTransport.script->sent.size(), lSent + 1);
}

TEST(TransportTest, BrickStatusIsCopiedAndReported) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = [](const Bytes&) {
        return std::vector<Bytes>{{0x02, 0x07, 0xC0, 0x00, 0x00}};
    };
    auto lReply = ones();
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 4);
    // Unlike a malformed reply, a complete one with an error status is copied, so the caller finds
    // 0xC0 in the second place. Bytes past the four asked for stay as they were.
    EXPECT_EQ(lReply, (std::array<std::uint8_t, 8>{0x07, 0xC0, 0x00, 0x00, 1, 1, 1, 1}));
    const auto& lOutcome = lTransport.communication->lastOutcome();
    EXPECT_EQ(lOutcome.code, Comm::OutcomeCode::BrickStatus);
    EXPECT_EQ(lOutcome.brickStatus, 0xC0);
    EXPECT_EQ(lOutcome.message, "the brick answered 0xC0: a value out of range");
}

TEST(TransportTest, APendingI2cTransferIsNoFailure) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = [](const Bytes&) {
        return std::vector<Bytes>{{0x02, 0x10, 0x20, 0x01, 0x2A}};
    };
    const std::uint8_t lLsRead[] = {0x10, 0x03};
    auto lReply = ones();
    lTransport.communication->sendDirectCommand(1, lLsRead, 2, lReply.data(), 4);
    EXPECT_EQ(lReply, (std::array<std::uint8_t, 8>{0x10, 0x20, 0x01, 0x2A, 1, 1, 1, 1}));
    const auto& lOutcome = lTransport.communication->lastOutcome();
    // Status 0x20 is not zero, yet the outcome is ok. The status is kept beside it, so a caller
    // can still see that the transfer is pending and ask again.
    EXPECT_TRUE(lOutcome.ok());
    EXPECT_EQ(lOutcome.brickStatus, 0x20);
}

TEST(TransportTest, WithoutALinkNothingIsSentAndNothingWritten) {
    Comm::SerialCommunication lCommunication;
    auto lReply = ones();
    lCommunication.sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 8);
    EXPECT_EQ(lReply, ones());
    EXPECT_EQ(lCommunication.lastOutcome().code, Comm::OutcomeCode::NoLink);
    // Text set beforehand shows that a failed getName leaves the buffer alone and does not even
    // empty it.
    char lName[255] = "untouched";
    lCommunication.getName(lName);
    EXPECT_STREQ(lName, "untouched");
    EXPECT_FALSE(lCommunication.setName("X"));
}

TEST(TransportTest, RequestsTheBrickCannotTakeAreRefused) {
    auto lTransport = makeScriptedTransport();
    // Only the first element is 0x03 and the rest are zero; the lengths passed below are what
    // matters.
    const std::array<std::uint8_t, 64> lTooLong{0x03};
    lTransport.communication->sendDirectCommand(0, lTooLong.data(), 64, nullptr, 0);
    lTransport.communication->sendDirectCommand(0, lTooLong.data(), 0, nullptr, 0);
    lTransport.communication->sendDirectCommand(0, nullptr, 2, nullptr, 0);
    // Covers all three refusals: too long, empty and null. The outcome checked next belongs to the
    // last one alone.
    EXPECT_TRUE(lTransport.script->sent.empty());
    EXPECT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::BadRequest);
    // The longest request accepted: 63 bytes and the type byte make a telegram of 64.
    lTransport.communication->sendDirectCommand(0, lTooLong.data(), 63, nullptr, 0);
    EXPECT_EQ(lTransport.script->sent.size(), 1u);
}

TEST(TransportTest, ALostLinkIsReported) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->closed = true;
    auto lReply = ones();
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 8);
    EXPECT_EQ(lReply, ones());
    EXPECT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::LinkLost);
}

TEST(TransportTest, SetNameIsTrueOnlyWhenTheBrickSaysSuccess) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = [](const Bytes&) {
        return std::vector<Bytes>{{0x02, 0x98, 0x94}};
    };
    // The brick did answer, so the exchange itself worked; the status 0x94 is what makes this
    // false.
    EXPECT_FALSE(lTransport.communication->setName("NXT"));
    EXPECT_EQ(lTransport.communication->lastOutcome().brickStatus, 0x94);
    lTransport.script->responder = replyWith({});
    EXPECT_TRUE(lTransport.communication->setName("NXT"));
}

TEST(TransportTest, ATimeOutOfAnySizeIsClampedAndZeroMeansTheLinksOwn) {
    auto lTransport = makeScriptedTransport();
    lTransport.communication->setTimeout(std::chrono::milliseconds::max());
    // Adding the largest millisecond count to a clock's time would overflow. The exchange below
    // shows that waiting still works with the clamped value.
    EXPECT_EQ(lTransport.communication->timeout(), std::chrono::hours(24));
    lTransport.script->responder = replyWith({0x42});
    auto lReply = ones();
    lTransport.communication->sendDirectCommand(1, kGetInputValues, 2, lReply.data(), 3);
    EXPECT_TRUE(lTransport.communication->lastOutcome().ok());
    lTransport.communication->setTimeout(std::chrono::milliseconds(-5));
    // The lower limit: a negative time-out becomes 10 ms.
    EXPECT_EQ(lTransport.communication->timeout(), std::chrono::milliseconds(10));
}

class LinkVariableTest : public ::testing::Test {
protected:
    // The variable belongs to the whole process. Removing it here, which happens even after a
    // failed expectation, keeps it from steering later tests.
    void TearDown() override { OstrelTest::unsetEnvironment("OSTREL_LINK"); }
};

TEST_F(LinkVariableTest, EveryConnectOperationHonoursIt) {
    // Not a valid link URI, so BadLinkUri from each of the three calls shows that it read the
    // variable instead of looking for a brick.
    OstrelTest::setEnvironment("OSTREL_LINK", "nonsense");
    Comm::SerialCommunication lCommunication;
    EXPECT_FALSE(lCommunication.open());
    EXPECT_EQ(lCommunication.lastOutcome().code, Comm::OutcomeCode::BadLinkUri);
    EXPECT_FALSE(lCommunication.openBT());
    EXPECT_EQ(lCommunication.lastOutcome().code, Comm::OutcomeCode::BadLinkUri);
    EXPECT_FALSE(lCommunication.openBT("NXT"));
    EXPECT_EQ(lCommunication.lastOutcome().code, Comm::OutcomeCode::BadLinkUri);
    // None of the failed attempts may leave a link behind.
    EXPECT_FALSE(lCommunication.isOpen());
}

} // namespace
