// The brick's settings, data log and Bluetooth tables as firmware 1.29's command handler
// answers them.
#include "sim_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace OstrelTest;

const Bytes kStartDemo = join({{0x00, 0x00}, nameField("Demo.rxe")});

// Builds a request that wants a reply: type 0x00, opcode 0x20, then the property's number.
Bytes property(std::uint8_t vLabel) { return {0x00, 0x20, vLabel}; }
Bytes setProperty(std::uint8_t vLabel, Bytes vValue) {
    return join({{0x00, 0x1F, vLabel}, vValue});
}
Bytes propertyIs(Bytes vValue) { return join({{0x02, 0x20, 0x00}, vValue}); }
// A successful reply whose 18 bytes after the status are all zero, which is how an unused table
// entry reads.
Bytes emptyEntry(std::uint8_t vOpcode) { return join({{0x02, vOpcode, 0x00}, zeros(18)}); }

TEST(FirmwareSettings, AnswersAsTheCommandHandlerDoes) {
    // Each case is a list of request and expected reply, and its steps build on one another: the
    // volume reads 2 only because the step before set it. Time-outs travel in milliseconds but are
    // kept as minutes, so 90000 is cut to 1 minute and reads back as 60000, while 256 minutes
    // wraps round to 0. In the last case the volume is set with the no-reply bit 0x80, and the
    // read after it shows that the silent write still took effect.
    expectBrickAnswers({
        {"the volume is 4 on a new brick and never set above 4",
         {{property(1), propertyIs({4})},
          {setProperty(1, {2}), {0x02, 0x1F, 0x00}},
          {property(1), propertyIs({2})},
          {setProperty(1, {9}), {0x02, 0x1F, 0x00}},
          {property(1), propertyIs({4})}}},
        {"the sleep time-out is kept in whole minutes, 10 on a new brick",
         {{property(2), propertyIs(u32le(600000))},
          {setProperty(2, u32le(90000)), {0x02, 0x1F, 0x00}},
          {property(2), propertyIs(u32le(60000))},
          {{0x00, 0x0D}, join({{0x02, 0x0D, 0x00}, u32le(60000)})},
          {setProperty(2, u32le(256 * 60000)), {0x02, 0x1F, 0x00}},
          {property(2), propertyIs(u32le(0))}}},
        {"switching Bluetooth is under way until the chip is there; on is on at once",
         {{property(0), propertyIs({1})},
          {setProperty(0, {1}), {0x02, 0x1F, 0x00}},
          {setProperty(0, {0}), {0x02, 0x1F, 0x01}},
          {property(0), propertyIs({0})},
          {setProperty(0, {1}), {0x02, 0x1F, 0x01}},
          {property(0), propertyIs({1})}}},
        {"an unknown property is an unknown command, with no value",
         {{property(3), {0x02, 0x20, 0xBE}}, {setProperty(3, {1}), {0x02, 0x1F, 0xBE}}}},
        {"the Bluetooth tables have 30 contacts and 4 connections, all empty here",
         {{{0x00, 0x1B}, {0x02, 0x1B, 0x00, 30}},
          {{0x00, 0x1D}, {0x02, 0x1D, 0x00, 4}},
          {{0x00, 0x1C, 0x00}, emptyEntry(0x1C)},
          {{0x00, 0x1C, 0xFF}, emptyEntry(0x1C)},
          {{0x00, 0x1E, 0x03}, emptyEntry(0x1E)},
          {{0x00, 0x1E, 0x09}, emptyEntry(0x1E)}}},
        {"the data log needs a program, and is empty until the program writes it",
         {{{0x00, 0x19, 0x01}, join({{0x02, 0x19, 0xEC}, zeros(61)})},
          {kStartDemo, {0x02, 0x00, 0x00}},
          {{0x00, 0x19, 0x01}, join({{0x02, 0x19, 0x40}, zeros(61)})},
          {join({{0x00, 0x1A}, u32le(123456)}), {0x02, 0x1A, 0x00}}}},
        {"the reset-count update takes output ports 0-2",
         {{{0x00, 0x21, 0x02}, {0x02, 0x21, 0x00}}, {{0x00, 0x21, 0x03}, {0x02, 0x21, 0xC0}}}},
        {"settings read without the reply bit answer nothing",
         {{{0x80, 0x20, 0x01}, {}},
          {{0x80, 0x1B}, {}},
          {{0x80, 0x1F, 0x01, 0x01}, {}},
          {property(1), propertyIs({1})}}},
    });
}

TEST(FirmwareSettings, TheUiAndSoundModulesKeepTheSettingsInTheirMaps) {
    SimBrick lSim;
    // Reads part of a module's map with opcode 0x94. The module number is the third byte of a
    // four-byte id, and offset and count are two bytes each, low byte first. As their high bytes
    // are fixed at 0, this helper reaches offsets and counts up to 255 only.
    const auto lReadMap = [&lSim](std::uint8_t vModule, std::uint8_t vOffset, std::uint8_t vCount) {
        const Bytes lReply =
            lSim.ask({0x01, 0x94, 0x01, 0x00, vModule, 0x00, vOffset, 0x00, vCount, 0x00});
        // The data follows nine bytes of header: type, opcode, status, the four-byte id and the
        // two-byte count.
        return Bytes(lReply.begin() + 9, lReply.end());
    };
    // Byte 2 of a reply is the status, and 0x00 means success. Both settings differ from those of
    // a new brick (volume 4, ten minutes), so the map checks below cannot pass on starting values.
    ASSERT_EQ(lSim.ask(setProperty(1, {3}))[2], 0x00);
    ASSERT_EQ(lSim.ask(setProperty(2, u32le(5 * 60000)))[2], 0x00);
    // Ui: battery voltage at 4, battery bars at 30, Bluetooth state 31, sleep time-out 33,
    // volume 36.
    const Bytes lUi = lReadMap(0x0C, 0, 40);
    EXPECT_EQ(lUi[4] | lUi[5] << 8, 7800);
    EXPECT_EQ(lUi[30], 4);
    EXPECT_EQ(lUi[31], 0x01);
    EXPECT_EQ(lUi[33], 5);
    EXPECT_EQ(lUi[36], 3);
    EXPECT_EQ(lReadMap(0x08, 29, 1), Bytes{3}) << "the sound module's volume";
    // A host that writes the sound module's volume sets it.
    ASSERT_EQ(lSim.ask({0x01, 0x95, 0x01, 0x00, 0x08, 0x00, 29, 0x00, 0x01, 0x00, 0x01})[2], 0x00);
    // Volume 1 went in through the sound module's map and comes back as a property, so both ways
    // must lead to the same setting.
    EXPECT_EQ(lSim.ask(property(1)), propertyIs({1}));
}

TEST(FirmwareSettings, TheResetCountUpdateStartsTachoCountAgainAndEndsAMoveWithoutLimit) {
    SimBrick lSim;
    // Motor A on at 50 %, no limit.
    ASSERT_EQ(lSim.ask({0x00, 0x04, 0x00, 50, 0x01, 0x00, 0x00, 0x20, 0, 0, 0, 0})[2], 0x00);
    // Half a second of running gives the three counters a clear distance from zero; otherwise a
    // counter that was reset would look like one that was kept.
    lSim.wait(500);
    ASSERT_EQ(lSim.ask({0x00, 0x21, 0x00})[2], 0x00);
    // A millisecond passes before the state is read, so TachoCount is only required to be below
    // 10, not exactly 0.
    lSim.wait(1);
    const Bytes lState = lSim.ask({0x00, 0x06, 0x00});
    // Joins four bytes, lowest first, into a signed count. In this reply TachoCount starts at byte
    // 13, BlockTachoCount at 17 and RotationCount at 21.
    const auto lCount = [&lState](std::size_t vAt) {
        return static_cast<std::int32_t>(lState[vAt] | lState[vAt + 1] << 8 |
                                         lState[vAt + 2] << 16 | lState[vAt + 3] << 24);
    };
    EXPECT_EQ(lState[8], 0x00) << "the run state is idle";
    EXPECT_LT(lCount(13), 10) << "TachoCount";
    EXPECT_GT(lCount(17), 100) << "BlockTachoCount keeps counting";
    EXPECT_GT(lCount(21), 100) << "RotationCount keeps counting";
}

} // namespace
