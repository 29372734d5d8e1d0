// Replies of the virtual brick, byte for byte against the firmware's layouts and status rules.
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using OstrelTest::SimBrick;
using Bytes = std::vector<std::uint8_t>;

// One request and its answer. The name becomes part of the test's name, so it must be unique and
// use only letters and digits, as GoogleTest demands; an empty reply means that the brick stays
// silent.
struct ReplyCase {
    const char* name;
    Bytes request;
    Bytes reply; ///< The whole expected reply, 0x02 first.
};

std::string caseName(const testing::TestParamInfo<ReplyCase>& vInfo) { return vInfo.param.name; }

class ReplyLayout : public testing::TestWithParam<ReplyCase> {};

// Every case gets a new brick, so the replies show starting values and the order of the cases does
// not matter. Comparing whole vectors checks the length too, so a stray byte at the end fails.
TEST_P(ReplyLayout, MatchesTheFirmware) {
    SimBrick lSim;
    EXPECT_EQ(lSim.ask(GetParam().request), GetParam().reply);
}

Bytes zeros(std::size_t vCount) { return Bytes(vCount, 0); }
// The head is taken by value and extended, so the caller's own vector stays as it was.
Bytes join(Bytes vHead, const Bytes& vTail) {
    vHead.insert(vHead.end(), vTail.begin(), vTail.end());
    return vHead;
}

// Numbers are sent low byte first: battery 0x78 0x1E is 0x1E78, 7800 mV, and the sleep limit C0 27
// 09 00 is 600000 ms, ten minutes. Versions come minor part first, so 7C 01 is protocol 1.124 and
// 1D 01 firmware 1.29. A bad port does not shorten the output state or input value replies: they
// stay at 25 and 16 bytes with zeros after status 0xC0. The low-speed write cases use 17 because
// 16 bytes is the most for either direction.
INSTANTIATE_TEST_SUITE_P(
    FreshBrick, ReplyLayout,
    testing::Values(
        ReplyCase{"PlayTone", {0x00, 0x03, 0xB8, 0x01, 0xC8, 0x00}, {0x02, 0x03, 0x00}},
        ReplyCase{"SetOutputStateAll",
                  {0x00, 0x04, 0xFF, 50, 0x05, 1, 0, 0x20, 0, 0, 0, 0},
                  {0x02, 0x04, 0x00}},
        ReplyCase{"SetOutputStateBadPort",
                  {0x00, 0x04, 0x03, 50, 0x05, 1, 0, 0x20, 0, 0, 0, 0},
                  {0x02, 0x04, 0xC0}},
        ReplyCase{"SetInputMode", {0x00, 0x05, 0x03, 0x01, 0x20}, {0x02, 0x05, 0x00}},
        ReplyCase{"SetInputModeBadPort", {0x00, 0x05, 0x04, 0x01, 0x20}, {0x02, 0x05, 0xC0}},
        ReplyCase{"GetOutputState", {0x00, 0x06, 0x01}, join({0x02, 0x06, 0x00, 0x01}, zeros(21))},
        ReplyCase{"GetOutputStateBadPort", {0x00, 0x06, 0x03}, join({0x02, 0x06, 0xC0}, zeros(22))},
        ReplyCase{"GetInputValuesEmptyPort",
                  {0x00, 0x07, 0x02},
                  // No sensor type: nothing computed, so raw, normalized and scaled are still 0.
                  {0x02, 0x07, 0x00, 0x02, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        ReplyCase{"GetInputValuesBadPort", {0x00, 0x07, 0x04}, join({0x02, 0x07, 0xC0}, zeros(13))},
        ReplyCase{"ResetMotorPosition", {0x00, 0x0A, 0x00, 0x01}, {0x02, 0x0A, 0x00}},
        ReplyCase{"ResetMotorPositionBadPort", {0x00, 0x0A, 0xFF, 0x01}, {0x02, 0x0A, 0xC0}},
        ReplyCase{"GetBatteryLevel", {0x00, 0x0B}, {0x02, 0x0B, 0x00, 0x78, 0x1E}},
        ReplyCase{"StopSoundPlayback", {0x00, 0x0C}, {0x02, 0x0C, 0x00}},
        ReplyCase{"KeepAlive", {0x00, 0x0D}, {0x02, 0x0D, 0x00, 0xC0, 0x27, 0x09, 0x00}},
        ReplyCase{"LsGetStatusNotConfigured", {0x00, 0x0E, 0x00}, {0x02, 0x0E, 0xE0, 0x00}},
        ReplyCase{"LsGetStatusBadPort", {0x00, 0x0E, 0x04}, {0x02, 0x0E, 0xC0}},
        ReplyCase{
            "LsWriteNotConfigured", {0x00, 0x0F, 0x00, 0x02, 0x01, 0x02, 0x42}, {0x02, 0x0F, 0xE0}},
        ReplyCase{"LsWriteTooLong", {0x00, 0x0F, 0x00, 17, 0x01, 0x02, 0x42}, {0x02, 0x0F, 0xED}},
        ReplyCase{"LsWriteReadTooLong", {0x00, 0x0F, 0x00, 2, 17, 0x02, 0x42}, {0x02, 0x0F, 0xED}},
        ReplyCase{"LsWriteBadPort", {0x00, 0x0F, 0x04, 0x02, 0x01, 0x02, 0x42}, {0x02, 0x0F, 0xC0}},
        ReplyCase{"LsReadBadPort", {0x00, 0x10, 0x09}, {0x02, 0x10, 0xC0}},
        ReplyCase{"UnknownDirectOpcode", {0x00, 0x42}, {0x02, 0x42, 0xBE}},
        ReplyCase{"Versions", {0x01, 0x88}, {0x02, 0x88, 0x00, 0x7C, 0x01, 0x1D, 0x01}},
        ReplyCase{"SetBrickName", join({0x01, 0x98, 'R', 'O', 'B'}, zeros(13)), {0x02, 0x98, 0x00}},
        ReplyCase{
            "GetDeviceInfo",
            {0x01, 0x9B},
            join(join({0x02, 0x9B, 0x00, 'N', 'X', 'T'}, zeros(12)),
                 {0x00, 0x16, 0x53, 0x0A, 0x7E, 0x51, 0x00, 0, 0, 0, 0, 0x58, 0x3F, 0x01, 0x00})},
        ReplyCase{"NoReplyDirect", {0x80, 0x03, 0xB8, 0x01, 0xC8, 0x00}, {}},
        ReplyCase{"NoReplyUnknownDirect", {0x80, 0x42}, {}},
        ReplyCase{"NoReplySystem", {0x81, 0x88}, {}},
        ReplyCase{"UnknownTypeByte", {0x05, 0x0B}, {}},
        ReplyCase{"ReplyTypeByte", {0x02, 0x0B, 0x00}, {}}),
    caseName);

// A telegram longer than its link's buffer (USB 64 bytes, Bluetooth 128) is never taken.
TEST(VirtualBrickTelegrams, EmptyAndOversizedTelegramsGetNoReply) {
    SimBrick lSim;
    EXPECT_TRUE(lSim.ask({}).empty());
    // With no telegram to read and nowhere to answer, the call must return 0 even though the size
    // says 3.
    EXPECT_EQ(lSim.brick.handleTelegram(nullptr, 3, nullptr), 0u);
    for (const Sim::Channel lChannel : {Sim::Channel::Usb, Sim::Channel::Bluetooth}) {
        Sim::ReceiveBuffer lBuffer{lChannel, {}};
        std::uint8_t lReply[Comm::kMaxTelegramSize];
        const std::size_t lSize = Sim::bufferSize(lChannel);
        // Fills the link's buffer to the last byte. Byte 1 makes it a battery request, whose
        // five-byte answer shows that the trailing zeros do no harm; with one byte more the same
        // telegram gets nothing.
        Bytes lLargest(lSize, 0x00);
        lLargest[1] = 0x0B;
        EXPECT_EQ(lSim.brick.handleTelegram(lBuffer, lLargest.data(), lSize, lReply), 5u) << lSize;
        lLargest.push_back(0x00);
        EXPECT_EQ(lSim.brick.handleTelegram(lBuffer, lLargest.data(), lSize + 1, lReply), 0u)
            << lSize;
    }
}

// Bit 0x80 of the type byte asks for silence, not for the command to be skipped. The effects are
// therefore read from the brick itself: the name, and the tone 0x00 0x01, which is 256 Hz.
TEST(VirtualBrickTelegrams, NoReplyTelegramsStillTakeEffect) {
    SimBrick lSim;
    lSim.ask(Bytes{0x81, 0x98, 'Q', 0});
    lSim.ask({0x80, 0x03, 0x00, 0x01, 0x64, 0x00});
    EXPECT_EQ(lSim.brick.name(), "Q");
    ASSERT_TRUE(lSim.brick.lastTone().has_value());
    EXPECT_EQ(lSim.brick.lastTone()->frequency, 256);
}

// A short telegram overwrites only the bytes it brings; the rest of the receive buffer keeps what
// came before. The motor runs first so that the counters have something to lose, and a full-length
// relative reset shows what that kind clears: BlockTachoCount but not RotationCount.
TEST(VirtualBrickTelegrams, ShortRequestReadsWhatTheLastTelegramLeft) {
    SimBrick lSim;
    lSim.ask({0x00, 0x04, 0x00, 60, 0x01, 0, 0, 0x20, 0, 0, 0, 0});
    lSim.wait(500);
    lSim.ask({0x00, 0x0A, 0x00, 0x01}); // full-length relative reset
    const Bytes lMoved = lSim.ask({0x00, 0x06, 0x00});
    ASSERT_EQ(lMoved.size(), 25u);
    EXPECT_EQ(lMoved[17], 0x00); // BlockTachoCount reset by the relative reset
    EXPECT_NE(lMoved[21] | lMoved[22], 0x00);

    // The input request needs only its port, so the extra byte serves just to leave 0x01 behind.
    // Had it left 0x00, the short reset below would be absolute and would clear RotationCount.
    lSim.ask({0x00, 0x07, 0x00, 0x01}); // byte 3 is now 0x01 in the receive buffer
    lSim.ask({0x00, 0x0A, 0x00});       // two-byte reset: relative read as the stale 0x01
    const Bytes lAfter = lSim.ask({0x00, 0x06, 0x00});
    EXPECT_NE(lAfter[21] | lAfter[22], 0x00) << "RotationCount must survive a relative reset";
}

// Two links send the same request with different fourth bytes, then the first sends a reset
// without one. If they shared a buffer, the other link's 0x01 would make the reset relative and
// RotationCount would survive.
TEST(VirtualBrickTelegrams, EachLinkKeepsItsOwnReceiveBuffer) {
    SimBrick lSim;
    lSim.ask({0x00, 0x04, 0x00, 60, 0x01, 0, 0, 0x20, 0, 0, 0, 0});
    lSim.wait(500);
    Sim::ReceiveBuffer lMine{};
    Sim::ReceiveBuffer lOthers{};
    std::uint8_t lReply[64];
    // The reply array is used again for every call, so the bytes are copied out, as many as the
    // brick says it wrote. Earlier results then stay valid.
    auto lAsk = [&](Sim::ReceiveBuffer& vBuffer, const Bytes& vTelegram) {
        return Bytes(lReply, lReply + lSim.brick.handleTelegram(vBuffer, vTelegram.data(),
                                                                vTelegram.size(), lReply));
    };
    lAsk(lMine, {0x00, 0x07, 0x00, 0x00});   // byte 3 is 0x00 in this link's buffer
    lAsk(lOthers, {0x00, 0x07, 0x00, 0x01}); // and 0x01 in the other's
    lAsk(lMine, {0x00, 0x0A, 0x00});         // short reset: absolute, from this link's byte
    const Bytes lAfter = lAsk(lMine, {0x00, 0x06, 0x00});
    ASSERT_EQ(lAfter.size(), 25u);
    EXPECT_EQ(lAfter[21] | lAfter[22], 0x00) << "RotationCount reset";
    EXPECT_NE(lAfter[17] | lAfter[18], 0x00) << "BlockTachoCount kept";
}

TEST(VirtualBrickTelegrams, PowerBeyondHundredIsEchoed) {
    SimBrick lSim;
    // 0x96 is 150 unsigned and -106 as a signed byte, outside the range of -100 to 100 either way.
    // The limit 0x68 0x01 is 360, and it too must come back unchanged at bytes 9 to 12.
    lSim.ask({0x80, 0x04, 0x02, 0x96, 0x05, 0x01, 0x00, 0x20, 0x68, 0x01, 0x00, 0x00});
    const Bytes lReply = lSim.ask({0x00, 0x06, 0x02});
    EXPECT_EQ(lReply[4], 0x96); // -106 stored as sent
    EXPECT_EQ(lReply[5], 0x05);
    EXPECT_EQ(lReply[6], 0x01);
    EXPECT_EQ(lReply[8], 0x20);
    EXPECT_EQ((Bytes{lReply.begin() + 9, lReply.begin() + 13}), (Bytes{0x68, 0x01, 0x00, 0x00}));
}

TEST(VirtualBrickTelegrams, ToneIsClampedAndObservable) {
    SimBrick lSim;
    // Moves the clock off zero, so that the start time checked below cannot be a mere default.
    lSim.wait(7);
    lSim.ask({0x00, 0x03, 0x64, 0x00, 0x05, 0x00}); // 100 Hz for 5 ms
    auto lTone = lSim.brick.lastTone();
    ASSERT_TRUE(lTone.has_value());
    // Both values were below the minimum: 100 Hz is raised to 220 and 5 ms to 10.
    EXPECT_EQ(lTone->frequency, 220);
    EXPECT_EQ(lTone->duration, 10);
    EXPECT_EQ(lTone->startedAt, std::chrono::milliseconds(7));
    EXPECT_FALSE(lTone->stopped);
    // Frequency 0 is the exception to the lower limit and stays 0 instead of becoming 220.
    lSim.ask({0x00, 0x03, 0x00, 0x00, 0xE8, 0x03});
    EXPECT_EQ(lSim.brick.lastTone()->frequency, 0);
    lSim.ask({0x00, 0x0C});
    // Stopping marks the last tone but does not remove it, so it can still be inspected.
    EXPECT_TRUE(lSim.brick.lastTone()->stopped);
}

TEST(VirtualBrickTelegrams, FifteenCharacterNameHasNoNul) {
    SimBrick lSim;
    Bytes lSet = {0x01, 0x98};
    // Sixteen letters go out with no NUL, one more than a name may have, so the "P" is dropped.
    for (char lChar : std::string("ABCDEFGHIJKLMNOP")) {
        lSet.push_back(static_cast<std::uint8_t>(lChar));
    }
    EXPECT_EQ(lSim.ask(lSet), (Bytes{0x02, 0x98, 0x00}));
    EXPECT_EQ(lSim.brick.name(), "ABCDEFGHIJKLMNO");
    const Bytes lInfo = lSim.ask({0x01, 0x9B});
    // The name fills bytes 3 to 17 completely, so whoever reads it must stop after 15 characters.
    // The zero at byte 18 is the first byte of the address and not a terminator.
    EXPECT_EQ(std::string(lInfo.begin() + 3, lInfo.begin() + 18), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(lInfo[18], 0x00); // the address follows at once
}

} // namespace
