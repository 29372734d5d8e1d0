// The synchronized pair's requests, byte for byte, and the input it refuses.
#include "scripted_link.h"

#include <ostrel/block.h>
#include <ostrel/drive_base.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;

namespace {

// SETOUTPUTSTATE without reply: port, power, mode, regulation, turn ratio, run state, limit.
Bytes setOutput(std::uint8_t vPort, std::uint8_t vPower, std::uint8_t vMode,
                std::uint8_t vRegulation, std::uint8_t vRatio, std::uint8_t vRunState,
                std::uint32_t vLimit = 0) {
    // The leading 0x80 asks the brick for no reply. The limit goes out low byte first: 0x12345
    // becomes 45 23 01 00, and the default 0 sets no limit.
    return {0x80,
            0x04,
            vPort,
            vPower,
            vMode,
            vRegulation,
            vRatio,
            vRunState,
            static_cast<std::uint8_t>(vLimit & 0xFF),
            static_cast<std::uint8_t>((vLimit >> 8) & 0xFF),
            static_cast<std::uint8_t>((vLimit >> 16) & 0xFF),
            static_cast<std::uint8_t>(vLimit >> 24)};
}

// Mode 0x05 is on and regulated, regulation 0x02 is synchronization and run state 0x20 is running.
// The motors of a pair get the same power, ratio and limit; only the port differs between their
// two telegrams.
Bytes sync(std::uint8_t vPort, std::uint8_t vPower, std::uint8_t vRatio, std::uint32_t vLimit = 0) {
    return setOutput(vPort, vPower, 0x05, 0x02, vRatio, 0x20, vLimit);
}

// RESETMOTORPOSITION of BlockTachoCount, without reply.
Bytes resetBlock(std::uint8_t vPort) { return {0x80, 0x0A, vPort, 0x01}; }

// A start: both block counts reset, the right wheel out of sync mode (coasting), then both
// motors in sync mode, left wheel first.
std::vector<Bytes> start(std::uint8_t vLeft, std::uint8_t vRight, std::uint8_t vPower,
                         std::uint8_t vRatio, std::uint32_t vLimit = 0) {
    // The list is compared whole, so the order counts as much as the bytes: no sync telegram may
    // come before the resets and the coast. The limit appears in the two sync telegrams only.
    return {resetBlock(vLeft), resetBlock(vRight), setOutput(vRight, 0, 0, 0, 0, 0),
            sync(vLeft, vPower, vRatio, vLimit), sync(vRight, vPower, vRatio, vLimit)};
}

struct PairCase {
    // Becomes the test's name suffix, so it has to be unique in the suite and made of letters and
    // digits.
    std::string name;
    // Plain ints, as DriveBase::create() takes them: 0 is port A, 1 is B and 2 is C. Left may be
    // the higher port, which decides the sign of the ratio sent.
    int left;
    int right;
    // Returns what the drive call returns: 1 when the telegrams went out, -1 when the input was
    // refused.
    std::function<int(Ostrel::DriveBase&)> action;
    std::vector<Bytes> telegrams;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// PairCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const PairCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class DriveBaseRequests : public testing::TestWithParam<PairCase> {};

// No responder is set, so a call that waited for an answer would fail here. A start takes five
// telegrams, a stop two and a reset four.
TEST_P(DriveBaseRequests, OneTelegramPerMotorWithoutReply) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Block lBlock(lTransport.communication);
    auto lDrive = Ostrel::DriveBase::create(lBlock, GetParam().left, GetParam().right);
    // Has to be an ASSERT: the next lines dereference the optional.
    ASSERT_TRUE(lDrive.has_value());
    EXPECT_EQ(GetParam().action(*lDrive), 1);
    // Since this is the complete list, it also shows that create() itself sends nothing.
    EXPECT_EQ(lTransport.script->sent, GetParam().telegrams);
}

// Signed values are two's complement bytes: -25 is 0xE7, -60 is 0xC4, -100 is 0x9C. With left on 1
// and right on 2, a turn of 25 is sent as -25; with the ports swapped it stays 25 (0x19). The flip
// depends on the ports and not on the direction: driving at -100 with ratio -100 sends 0x64, which
// is 100. A spin takes its ratio's sign from the power, so 40 means ratio 100, sent as 0x9C after
// the flip, and -40 means -100, sent unflipped when left is the higher port.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DriveBaseRequests,
    testing::Values(
        PairCase{"StraightOnBAndC", 1, 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.drive(75); },
                 start(1, 2, 0x4B, 0x00)},
        // A positive ratio slows the lower port driving forward: right is the higher port
        // here, so the ratio goes out turned round.
        PairCase{"RightTurnWithTheLeftWheelLowerTurnsTheSignRound", 1, 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.drive(50, 25); },
                 start(1, 2, 0x32, 0xE7)},
        PairCase{"LeftTurnWithTheLeftWheelLower", 1, 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.drive(50, -25); },
                 start(1, 2, 0x32, 0x19)},
        PairCase{"RightTurnWithTheRightWheelLowerKeepsTheSign", 2, 1,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.drive(50, 25); },
                 start(2, 1, 0x32, 0x19)},
        PairCase{"BackwardForDegrees", 0, 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.driveDegrees(-60, 0, 720); },
                 start(0, 2, 0xC4, 0x00, 720)},
        PairCase{"TurnForDegreesAtTheEdges", 1, 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.driveDegrees(-100, -100, 0x12345); },
                 start(1, 2, 0x9C, 0x64, 0x12345)},
        PairCase{"SpinForDegrees", 1, 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.spinDegrees(40, 180); },
                 start(1, 2, 0x28, 0x9C, 180)},
        // Anticlockwise: ratio -100, and the right wheel is the lower port.
        PairCase{"SpinBackwardWithTheLeftWheelOnC", 2, 1,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.spin(-40); },
                 start(2, 1, 0xD8, 0x9C)},
        PairCase{"StopBrakesBoth",
                 1,
                 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.stop(true); },
                 {setOutput(1, 0, 0x07, 0x01, 0, 0x20), setOutput(2, 0, 0x07, 0x01, 0, 0x20)}},
        PairCase{"StopCoastsBoth",
                 1,
                 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.stop(); },
                 {setOutput(1, 0, 0, 0, 0, 0), setOutput(2, 0, 0, 0, 0, 0)}},
        PairCase{"ResetClearsBothCountersOfBoth",
                 1,
                 2,
                 [](Ostrel::DriveBase& vDrive) { return vDrive.resetCounters(); },
                 {{0x80, 0x0A, 0x01, 0x00},
                  {0x80, 0x0A, 0x01, 0x01},
                  {0x80, 0x0A, 0x02, 0x00},
                  {0x80, 0x0A, 0x02, 0x01}}}),
    [](const testing::TestParamInfo<PairCase>& vInfo) { return vInfo.param.name; });

struct RefusalCase {
    std::string name;
    std::function<int(Ostrel::DriveBase&)> action;
    // The full message, compared exactly, including the number that was refused.
    std::string why;
};

// Overloads the printer above for this suite's parameter, so failures show the case's name.
void PrintTo(const RefusalCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class DriveBaseRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(DriveBaseRefusals, NothingIsSentAndTheOutcomeSaysWhy) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Block lBlock(lTransport.communication);
    // The pair is valid, so a refusal can only come from the arguments of the action.
    auto lDrive = Ostrel::DriveBase::create(lBlock, 1, 2);
    ASSERT_TRUE(lDrive.has_value());
    EXPECT_EQ(GetParam().action(*lDrive), -1);
    // Checks must finish before the first telegram: a refusal halfway through a start would leave
    // counters reset or a wheel coasting.
    EXPECT_TRUE(lTransport.script->sent.empty());
    const Comm::Outcome& lOutcome = lTransport.communication->lastOutcome();
    EXPECT_EQ(lOutcome.code, Comm::OutcomeCode::BadRequest);
    EXPECT_EQ(lOutcome.message, GetParam().why);
}

// 101 and -101 are the first values out of range; the requests above show -100 still accepted.
// Degrees become the tacho limit, where 0 is what an unlimited drive() sends, so 0 degrees would
// never stop and is refused together with negative values.
INSTANTIATE_TEST_SUITE_P(
    BadInput, DriveBaseRefusals,
    testing::Values(
        RefusalCase{"PowerOver100", [](Ostrel::DriveBase& vDrive) { return vDrive.drive(101); },
                    "power 101 is outside -100 to 100"},
        RefusalCase{"PowerUnderMinus100",
                    [](Ostrel::DriveBase& vDrive) { return vDrive.driveDegrees(-101, 0, 90); },
                    "power -101 is outside -100 to 100"},
        RefusalCase{"SpinPower", [](Ostrel::DriveBase& vDrive) { return vDrive.spin(150); },
                    "power 150 is outside -100 to 100"},
        RefusalCase{"TurnRatioOver100",
                    [](Ostrel::DriveBase& vDrive) { return vDrive.drive(50, 101); },
                    "turn ratio 101 is outside -100 to 100"},
        RefusalCase{"TurnRatioUnderMinus100",
                    [](Ostrel::DriveBase& vDrive) { return vDrive.drive(50, -300); },
                    "turn ratio -300 is outside -100 to 100"},
        RefusalCase{"NoDegrees",
                    [](Ostrel::DriveBase& vDrive) { return vDrive.driveDegrees(50, 0, 0); },
                    "a drive of 0 degrees cannot end; give 1 or more"},
        RefusalCase{"NegativeDegrees",
                    [](Ostrel::DriveBase& vDrive) { return vDrive.spinDegrees(50, -90); },
                    "a drive of -90 degrees cannot end; give 1 or more"}),
    [](const testing::TestParamInfo<RefusalCase>& vInfo) { return vInfo.param.name; });

// A bad pair yields no DriveBase at all, so the reason has to be read from the communication
// behind the block.
TEST(DriveBase, PortsMustBeTwoDifferentOutputs) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Block lBlock(lTransport.communication);
    struct Case {
        int left;
        int right;
        const char* why;
    };
    // All three cases share one transport, so each refusal must replace the outcome of the one
    // before. Equal ports are named by letter (1 is B), while ports out of range are given as
    // numbers, since 3 and -1 have no letter.
    for (const Case& lCase :
         {Case{1, 1, "a drive base needs two different ports, not B twice"},
          Case{0, 3, "a drive base's ports are output ports 0 to 2 (A to C), not 0 and 3"},
          Case{-1, 2, "a drive base's ports are output ports 0 to 2 (A to C), not -1 and 2"}}) {
        EXPECT_FALSE(Ostrel::DriveBase::create(lBlock, lCase.left, lCase.right).has_value());
        EXPECT_EQ(lTransport.communication->lastOutcome().message, lCase.why);
    }
    // Checked once after the loop, which covers all three refusals.
    EXPECT_TRUE(lTransport.script->sent.empty());
}

} // namespace
