// The motor model on a stepped clock.
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using OstrelTest::SimBrick;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kOn = 0x01;
constexpr std::uint8_t kBrakeOn = 0x03;
constexpr std::uint8_t kRegulatedOn = 0x05;

constexpr std::uint8_t kSpeedRegulation = 0x01;
constexpr std::uint8_t kSync = 0x02;
constexpr std::uint8_t kRampUp = 0x10;
constexpr std::uint8_t kRunning = 0x20;
constexpr std::uint8_t kRampDown = 0x40;

// SETOUTPUTSTATE without a reply.
void setOutput(SimBrick& vSim, std::uint8_t vPort, int vPower, std::uint8_t vMode,
               std::uint8_t vRegulation, int vRatio, std::uint8_t vRunState, std::uint32_t vLimit) {
    vSim.ask({0x80, 0x04, vPort, static_cast<std::uint8_t>(vPower & 0xFF), vMode, vRegulation,
              static_cast<std::uint8_t>(vRatio & 0xFF), vRunState,
              static_cast<std::uint8_t>(vLimit & 0xFF), static_cast<std::uint8_t>(vLimit >> 8),
              static_cast<std::uint8_t>(vLimit >> 16), static_cast<std::uint8_t>(vLimit >> 24)});
}

void drive(SimBrick& vSim, std::uint8_t vPort, int vPower, std::uint8_t vMode,
           std::uint32_t vLimit = 0, std::uint8_t vRunState = kRunning) {
    setOutput(vSim, vPort, vPower, vMode, (vMode & 0x04) != 0 ? kSpeedRegulation : 0, 0, vRunState,
              vLimit);
}

// One motor of a synchronized pair, as a program drives it: MOTORON | REGULATED, sync.
void sync(SimBrick& vSim, std::uint8_t vPort, int vPower, int vRatio, std::uint32_t vLimit = 0) {
    setOutput(vSim, vPort, vPower, kRegulatedOn, kSync, vRatio, kRunning, vLimit);
}

struct SpeedCase {
    int power;
    std::uint8_t mode;
    int batteryMillivolts;
    int milliseconds;
    double degrees; // expected, +-5 %
};

class MotorSpeed : public testing::TestWithParam<SpeedCase> {};

// Unregulated: 1000 deg/s at 100 % and 9 V, linear in power and voltage, 50 ms lag.
// Regulated: 10 x power deg/s from the first 100 ms regulation tick on.
TEST_P(MotorSpeed, TurnsTheExpectedDegrees) {
    const SpeedCase& lCase = GetParam();
    SimBrick lSim;
    lSim.brick.setBatteryMillivolts(lCase.batteryMillivolts);
    drive(lSim, 0, lCase.power, lCase.mode);
    lSim.wait(lCase.milliseconds);
    const double lTurned = lSim.brick.motor(0).tachoCount;
    EXPECT_NEAR(lTurned, lCase.degrees, std::abs(lCase.degrees) * 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    SteppedClock, MotorSpeed,
    testing::Values(SpeedCase{100, kOn, 9000, 1000, 950}, // 1000 deg/s less the lag
                    SpeedCase{50, kOn, 9000, 1000, 475}, SpeedCase{-50, kOn, 9000, 1000, -475},
                    SpeedCase{50, kOn, 7200, 1000, 380},          // 80 % of the voltage
                    SpeedCase{127, kOn, 9000, 1000, 950},         // saturates at 100 %
                    SpeedCase{50, kRegulatedOn, 7800, 1100, 475}, // 1 s after the first tick
                    SpeedCase{50, kRegulatedOn, 7800, 100, 0}));

// From rest the regulation counts its period afresh: the first tick comes 100 ms after the
// command, whenever that was.
TEST(MotorModel, RegulatedStartWaitsForTheRegulationTick) {
    SimBrick lSim;
    lSim.wait(30);
    drive(lSim, 1, 60, kRegulatedOn);
    lSim.wait(99);
    EXPECT_EQ(lSim.brick.motor(1).tachoCount, 0);
    lSim.wait(20);
    EXPECT_GT(lSim.brick.motor(1).tachoCount, 0);
}

TEST(MotorModel, LimitReachedThenIdleAndOvershoots) {
    SimBrick lSim;
    drive(lSim, 0, 75, kBrakeOn | kRegulatedOn, 360);
    lSim.wait(3000);
    const Sim::MotorReading lStopped = lSim.brick.motor(0);
    EXPECT_EQ(lStopped.runState, 0x00);
    EXPECT_EQ(lStopped.speed, 0);
    EXPECT_GT(lStopped.tachoCount, 360) << "coasting past the target, brake or not";
    EXPECT_LT(lStopped.tachoCount, 480);
    // GETOUTPUTSTATE still echoes what was sent, with the actual run state.
    const Bytes lState = lSim.ask({0x00, 0x06, 0x00});
    EXPECT_EQ(lState[4], 75);
    EXPECT_EQ(lState[5], kBrakeOn | kRegulatedOn);
    EXPECT_EQ(lState[8], 0x00);
    EXPECT_EQ(lState[9], 0x68);
    EXPECT_EQ(lState[10], 0x01);
}

TEST(MotorModel, LimitsAccumulateAcrossCommands) {
    SimBrick lSim;
    drive(lSim, 2, 50, kOn, 360);
    lSim.wait(2000);
    const int lOvershoot = lSim.brick.motor(2).tachoCount - 360;
    ASSERT_GT(lOvershoot, 0);
    drive(lSim, 2, 50, kOn, 360);
    lSim.wait(2000);
    // The second target counts from the first, so overshoots do not add up.
    EXPECT_NEAR(lSim.brick.motor(2).tachoCount, 720 + lOvershoot, 3);
    drive(lSim, 2, -50, kOn, 720);
    lSim.wait(3000);
    EXPECT_NEAR(lSim.brick.motor(2).tachoCount, -lOvershoot, 3);
}

TEST(MotorModel, BrakeStopsShorterThanCoast) {
    SimBrick lBraked;
    SimBrick lCoasted;
    for (SimBrick* lSim : {&lBraked, &lCoasted}) {
        drive(*lSim, 0, 100, kOn);
        lSim->wait(1000);
    }
    const int lBrakedFrom = lBraked.brick.motor(0).tachoCount;
    const int lCoastedFrom = lCoasted.brick.motor(0).tachoCount;
    drive(lBraked, 0, 0, 0x07);        // power 0, MOTORON|BRAKE|REGULATED, running
    drive(lCoasted, 0, 0, 0x00, 0, 0); // power 0, no mode, idle
    lBraked.wait(2000);
    lCoasted.wait(2000);
    const int lBrakeRun = lBraked.brick.motor(0).tachoCount - lBrakedFrom;
    const int lCoastRun = lCoasted.brick.motor(0).tachoCount - lCoastedFrom;
    EXPECT_EQ(lBraked.brick.motor(0).speed, 0);
    EXPECT_EQ(lCoasted.brick.motor(0).speed, 0);
    EXPECT_LT(lBrakeRun, 20);
    EXPECT_GT(lCoastRun, 3 * lBrakeRun);
}

// How far a motor runs on once told to stop, against the motor's published constants: with
// Watanabe's back-EMF, torque, resistance and friction figures, shorted windings stop it about
// 11 times sooner than friction alone (whatever its inertia); a first-order motor runs on its
// speed times the time constant.
TEST(MotorModel, StoppingDistancesKeepThePublishedProportions) {
    struct Case {
        int power;
        int batteryMillivolts;
        int speed; // degrees per second, regulated
    };
    for (const Case& lCase : {Case{50, 9000, 500}, Case{100, 9000, 1000}, Case{100, 7200, 800}}) {
        int lBrakeRun = 0;
        int lCoastRun = 0;
        int lPastLimit = 0;
        for (int lStop = 0; lStop < 3; ++lStop) {
            SimBrick lSim;
            lSim.brick.setBatteryMillivolts(lCase.batteryMillivolts);
            drive(lSim, 0, lCase.power, kRegulatedOn, lStop == 2 ? 720 : 0);
            lSim.wait(1000);
            const int lFrom = lSim.brick.motor(0).tachoCount;
            if (lStop == 0) {
                drive(lSim, 0, 0, 0x07); // the brake request
            } else if (lStop == 1) {
                drive(lSim, 0, 0, 0x00, 0, 0); // the coast request
            }
            lSim.wait(3000);
            const int lRun = lSim.brick.motor(0).tachoCount - (lStop == 2 ? 720 : lFrom);
            (lStop == 0 ? lBrakeRun : lStop == 1 ? lCoastRun : lPastLimit) = lRun;
        }
        SCOPED_TRACE(std::to_string(lCase.power) + " % at " +
                     std::to_string(lCase.batteryMillivolts) + " mV");
        EXPECT_NEAR(lBrakeRun, lCase.speed / 100, 3);               // a 10 ms time constant
        EXPECT_NEAR(lCoastRun, lCase.speed / 10, lCase.speed / 40); // 100 ms
        EXPECT_GE(lCoastRun, 8 * lBrakeRun);
        EXPECT_LE(lCoastRun, 14 * lBrakeRun);
        // At a tacho limit the driver fades the power it was set to, 1 % a millisecond, and
        // the motor coasts on from there: about as far as the coast request, never less.
        EXPECT_NEAR(lPastLimit, lCoastRun, lCase.speed / 20);
    }
}

TEST(MotorModel, AllPortsAndWhatEachResetClears) {
    SimBrick lSim;
    drive(lSim, 0xFF, 40, kOn);
    lSim.wait(500);
    drive(lSim, 0xFF, 0, 0x07);
    lSim.wait(500);
    for (int lPort = 0; lPort < 3; ++lPort) {
        EXPECT_GT(lSim.brick.motor(lPort).tachoCount, 100) << "port " << lPort;
    }
    const int lTurned = lSim.brick.motor(1).tachoCount;
    lSim.ask({0x80, 0x0A, 0x01, 0x01});
    EXPECT_EQ(lSim.brick.motor(1).blockTachoCount, 0);
    EXPECT_EQ(lSim.brick.motor(1).rotationCount, lTurned);
    lSim.ask({0x80, 0x0A, 0x01, 0x00});
    EXPECT_EQ(lSim.brick.motor(1).rotationCount, 0);
    EXPECT_EQ(lSim.brick.motor(1).tachoCount, lTurned) << "TachoCount is never reset";
}

struct RunStateCase {
    std::string name;
    std::uint8_t mode;
    std::uint8_t runState;
    std::uint32_t limit;
    std::uint8_t reported;
};

void PrintTo(const RunStateCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class ReportedRunState : public testing::TestWithParam<RunStateCase> {};

// The run state GETOUTPUTSTATE reports is the driver's, not the one sent; the rest is echoed.
TEST_P(ReportedRunState, IsTheDriversOwn) {
    SimBrick lSim;
    setOutput(lSim, 1, 40, GetParam().mode, kSpeedRegulation, 0, GetParam().runState,
              GetParam().limit);
    lSim.wait(10);
    const Bytes lState = lSim.ask({0x00, 0x06, 0x01});
    EXPECT_EQ(lState[8], GetParam().reported);
    EXPECT_EQ(lState[4], 40);
    EXPECT_EQ(lState[5], GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    SentAndReported, ReportedRunState,
    testing::Values(RunStateCase{"RunningWithoutMotorOnIsIdle", 0x00, kRunning, 0, 0x00},
                    RunStateCase{"BrakeWithoutMotorOnIsIdle", 0x06, kRunning, 0, 0x00},
                    RunStateCase{"RampUpWithoutMotorOnIsIdle", 0x04, kRampUp, 360, 0x00},
                    RunStateCase{"Running", kOn, kRunning, 0, kRunning},
                    RunStateCase{"IdleSentWithMotorOn", kRegulatedOn, 0x00, 0, 0x00},
                    RunStateCase{"RampUpOverALimit", kOn, kRampUp, 720, kRampUp},
                    // The ramp's end is where the motor already is.
                    RunStateCase{"RampUpWithoutALimitEndsAtOnce", kOn, kRampUp, 0, 0x00},
                    // A ramp down needs a higher power to come down from: it runs.
                    RunStateCase{"RampDownFromRestRuns", kOn, kRampDown, 720, kRunning}),
    [](const testing::TestParamInfo<RunStateCase>& vInfo) { return vInfo.param.name; });

// Steps the brick 1 ms at a time until port 0's TachoCount reaches vCount (or 5 s pass);
// returns its speed then.
double speedAt(SimBrick& vSim, int vCount) {
    for (int lMs = 0; lMs < 5000 && vSim.brick.motor(0).tachoCount < vCount; ++lMs) {
        vSim.wait(1);
    }
    return vSim.brick.motor(0).speed;
}

TEST(MotorRamp, RampUpRaisesThePowerOverTheLimitThenIdles) {
    SimBrick lSim;
    drive(lSim, 0, 80, kOn, 720, kRampUp);
    const double lEarly = speedAt(lSim, 180);
    EXPECT_EQ(lSim.brick.motor(0).runState, kRampUp);
    const double lLate = speedAt(lSim, 540);
    EXPECT_EQ(lSim.brick.motor(0).runState, kRampUp);
    EXPECT_GT(lEarly, 100) << "a ramp starts at 10 %, not from nothing";
    EXPECT_GT(lLate, 1.6 * lEarly);
    EXPECT_LT(lLate, 0.8 * 80 * 8.67) << "not yet the full 80 % at 7.8 V";
    speedAt(lSim, 720);
    lSim.wait(5);
    EXPECT_EQ(lSim.brick.motor(0).runState, 0x00);
    lSim.wait(2000);
    EXPECT_EQ(lSim.brick.motor(0).speed, 0);
    EXPECT_GE(lSim.brick.motor(0).tachoCount, 720);
}

TEST(MotorRamp, RampDownLowersThePowerOverTheLimitThenIdles) {
    SimBrick lRamped;
    SimBrick lCut;
    for (SimBrick* lSim : {&lRamped, &lCut}) {
        drive(*lSim, 0, 80, kOn);
        lSim->wait(1000);
    }
    const int lFrom = lRamped.brick.motor(0).tachoCount;
    drive(lRamped, 0, 0, kOn, 720, kRampDown);
    drive(lCut, 0, 80, kOn, 720); // the same distance, running at full power to the end
    const double lEarly = speedAt(lRamped, lFrom + 180);
    EXPECT_EQ(lRamped.brick.motor(0).runState, kRampDown);
    const double lLate = speedAt(lRamped, lFrom + 540);
    EXPECT_EQ(lRamped.brick.motor(0).runState, kRampDown);
    EXPECT_LT(lLate, 0.6 * lEarly);
    lRamped.wait(3000);
    lCut.wait(3000);
    EXPECT_EQ(lRamped.brick.motor(0).runState, 0x00);
    const int lRampedPast = lRamped.brick.motor(0).tachoCount - lFrom - 720;
    const int lCutPast = lCut.brick.motor(0).tachoCount - lFrom - 720;
    EXPECT_GE(lRampedPast, 0);
    EXPECT_LT(lRampedPast, 20) << "it arrives at 10 % and coasts from there";
    EXPECT_GT(lCutPast, 3 * lRampedPast);
}

struct PairCase {
    std::string name;
    std::uint8_t first; // the lower port of the pair
    std::uint8_t second;
    int power;
    int ratio;
    int slowed; // the port the ratio slows, -1 for none
};

void PrintTo(const PairCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class SyncRatio : public testing::TestWithParam<PairCase> {};

// Driving forward a positive ratio slows the lower port, a negative one the higher; driving
// backward the other way round. The regulation holds first minus second BlockTachoCount at an
// offset that grows by 2 x ratio x power / 100 degrees every regulation period (100 ms).
TEST_P(SyncRatio, TheRatioSlowsTheMotorTheFirmwareSlows) {
    const PairCase& lCase = GetParam();
    SimBrick lSim;
    sync(lSim, lCase.first, lCase.power, lCase.ratio);
    sync(lSim, lCase.second, lCase.power, lCase.ratio);
    lSim.wait(1100); // ten regulation periods after the first
    const int lFirst = lSim.brick.motor(lCase.first).blockTachoCount;
    const int lSecond = lSim.brick.motor(lCase.second).blockTachoCount;
    const int lDirection = lCase.power > 0 ? 1 : -1;
    if (lCase.slowed < 0) {
        EXPECT_NEAR(lFirst, lSecond, 5);
        EXPECT_GT(lFirst * lDirection, 300);
        return;
    }
    const int lSlowed = lCase.slowed == lCase.first ? lFirst : lSecond;
    const int lLead = lCase.slowed == lCase.first ? lSecond : lFirst;
    EXPECT_GT(lLead * lDirection, 300) << "the other runs at its power";
    EXPECT_LT(lSlowed * lDirection, lLead * lDirection - 100);
    const int lPerPeriod = 2 * (lCase.ratio * std::abs(lCase.power) / 100);
    if (std::abs(lCase.ratio) <= 50) {
        EXPECT_NEAR(lFirst - lSecond, -10 * lPerPeriod, std::abs(lPerPeriod) + 15);
    } else {
        EXPECT_LT(lSlowed * lDirection, -100) << "past 50 the slowed motor runs backward";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, SyncRatio,
    testing::Values(PairCase{"StraightInStep", 1, 2, 60, 0, -1},
                    PairCase{"ForwardPositiveSlowsTheFirst", 0, 1, 50, 25, 0},
                    PairCase{"ForwardNegativeSlowsTheSecond", 1, 2, 50, -25, 2},
                    PairCase{"BackwardPositiveSlowsTheSecond", 1, 2, -50, 25, 2},
                    PairCase{"BackwardNegativeSlowsTheFirst", 0, 2, -50, -25, 0},
                    PairCase{"HalfAboutStopsTheFirst", 0, 2, 50, 50, 0},
                    PairCase{"FullRunsTheFirstBackward", 1, 2, 75, 100, 1},
                    PairCase{"FullBackwardRunsTheSecondForward", 0, 1, -75, 100, 1}),
    [](const testing::TestParamInfo<PairCase>& vInfo) { return vInfo.param.name; });

struct PairLimitCase {
    std::string name;
    int power;
    int ratio;
    std::uint32_t limit;
    int counted; // the port whose TachoCount ends the move: 1 or 2, 0 for either
};

void PrintTo(const PairLimitCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class SyncPairLimit : public testing::TestWithParam<PairLimitCase> {};

// On B and C. Turning, the limit counts on the motor the ratio does not slow, and at the end
// the slowed one's TachoCount is set to it (its BlockTachoCount and RotationCount are not).
TEST_P(SyncPairLimit, EndsBothWhereTheFirmwareCounts) {
    const PairLimitCase& lCase = GetParam();
    SimBrick lSim;
    sync(lSim, 1, lCase.power, lCase.ratio, lCase.limit);
    sync(lSim, 2, lCase.power, lCase.ratio, lCase.limit);
    // Up to the millisecond the move ends.
    for (int lMs = 0; lMs < 5000 && (lSim.brick.motor(1).runState != 0x00 ||
                                     lSim.brick.motor(2).runState != 0x00);
         ++lMs) {
        lSim.wait(1);
    }
    const Sim::MotorReading lB = lSim.brick.motor(1);
    const Sim::MotorReading lC = lSim.brick.motor(2);
    ASSERT_EQ(lB.runState, 0x00);
    ASSERT_EQ(lC.runState, 0x00) << "both end together";
    const int lDirection = lCase.power > 0 ? 1 : -1;
    const int lLimit = static_cast<int>(lCase.limit);
    if (lCase.counted == 0) {
        EXPECT_GE(std::max(lB.tachoCount * lDirection, lC.tachoCount * lDirection), lLimit);
        EXPECT_NEAR(lB.tachoCount, lC.tachoCount, 5);
        return;
    }
    const Sim::MotorReading& lCounted = lCase.counted == 1 ? lB : lC;
    const Sim::MotorReading& lSlowed = lCase.counted == 1 ? lC : lB;
    EXPECT_GE(lCounted.tachoCount * lDirection, lLimit);
    EXPECT_LT(lCounted.tachoCount * lDirection, lLimit + 3) << "ends at the limit, not later";
    EXPECT_EQ(lSlowed.tachoCount, lCounted.tachoCount);
    EXPECT_LT(lSlowed.blockTachoCount * lDirection, lCounted.blockTachoCount * lDirection - 100);
    EXPECT_EQ(lSlowed.rotationCount, lSlowed.blockTachoCount);
    // Then both coast out.
    lSim.wait(2000);
    EXPECT_EQ(lSim.brick.motor(1).speed, 0);
    EXPECT_EQ(lSim.brick.motor(2).speed, 0);
    EXPECT_EQ(lSim.brick.motor(1).runState, 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SyncPairLimit,
    testing::Values(PairLimitCase{"Straight", 60, 0, 540, 0},
                    PairLimitCase{"ForwardRightCountsTheSecond", 50, 25, 360, 2},
                    PairLimitCase{"ForwardLeftCountsTheFirst", 50, -30, 360, 1},
                    PairLimitCase{"BackwardCountsTheFirst", -50, 25, 360, 1},
                    PairLimitCase{"SpinCountsTheSecond", 40, 100, 180, 2}),
    [](const testing::TestParamInfo<PairLimitCase>& vInfo) { return vInfo.param.name; });

TEST(SyncPairing, ALoneMotorWaitsForItsPartner) {
    SimBrick lSim;
    sync(lSim, 0, 50, 0);
    lSim.wait(1000);
    EXPECT_EQ(lSim.brick.motor(0).tachoCount, 0);
    EXPECT_EQ(lSim.brick.motor(0).runState, kRunning);
    sync(lSim, 2, 50, 0);
    lSim.wait(1000);
    EXPECT_GT(lSim.brick.motor(0).tachoCount, 300);
    EXPECT_NEAR(lSim.brick.motor(0).tachoCount, lSim.brick.motor(2).tachoCount, 5);
}

// The pair evens out the difference the block counts held before it started, unless reset.
TEST(SyncPairing, AnOldBlockCountDifferenceIsEvenedOutFirst) {
    for (const bool lReset : {false, true}) {
        SimBrick lSim;
        drive(lSim, 1, 50, kOn, 200);
        lSim.wait(1500);
        const int lAhead = lSim.brick.motor(1).blockTachoCount;
        ASSERT_GT(lAhead, 200);
        if (lReset) {
            lSim.ask({0x80, 0x0A, 0x01, 0x01});
        }
        sync(lSim, 1, 40, 0);
        sync(lSim, 2, 40, 0);
        lSim.wait(2000);
        const int lB = lSim.brick.motor(1).tachoCount - lAhead;
        const int lC = lSim.brick.motor(2).tachoCount;
        EXPECT_GT(lB, 300) << lReset;
        EXPECT_NEAR(lC - lB, lReset ? 0 : lAhead, 15) << lReset;
    }
}

TEST(MotorModel, AFlatBatteryMovesNothing) {
    SimBrick lSim;
    lSim.brick.setBatteryMillivolts(0);
    drive(lSim, 0, 80, kOn, 360);
    lSim.wait(500);
    drive(lSim, 0, 0, 0x00); // to idle, where the power fades from what the speed stands for
    lSim.wait(500);
    lSim.brick.setBatteryMillivolts(7800);
    lSim.wait(500);
    EXPECT_EQ(lSim.brick.motor(0).tachoCount, 0);
    EXPECT_EQ(lSim.brick.motor(0).speed, 0);
}

TEST(MotorModel, IdleHoursCostNoStepping) {
    SimBrick lSim;
    lSim.wait(3600 * 1000);
    EXPECT_EQ(lSim.brick.motor(0).tachoCount, 0);
    drive(lSim, 0, 30, kOn, 90);
    lSim.wait(1000);
    EXPECT_EQ(lSim.brick.motor(0).runState, 0x00);
}

} // namespace
