// The motor model on a stepped clock.
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using OstrelTest::SimBrick;
using Bytes = std::vector<std::uint8_t>;

// Commands the simulated motors with output telegrams, lets time pass on the manual clock and
// compares the resulting counts. The usual order is drive(), then wait(), then brick.motor(): a
// command alone turns nothing until the clock moves. Most expectations are ranges or tolerances,
// because lag and coasting shape the distance, while counts that must not move at all are compared
// exactly.
constexpr std::uint8_t kOn = 0x01;
constexpr std::uint8_t kBrakeOn = 0x03;
constexpr std::uint8_t kRegulatedOn = 0x05;

// Sends one output command with 0x80, which asks for no reply, so a refusal would show only in the
// motor's behaviour. Negative power travels as a two's complement byte (-50 becomes 0xCE) and the
// limit low byte first (360 becomes 68 01 00 00). A limit of 0 runs without end.
void drive(SimBrick& vSim, std::uint8_t vPort, int vPower, std::uint8_t vMode,
           std::uint32_t vLimit = 0, std::uint8_t vRunState = 0x20) {
    vSim.ask({0x80, 0x04, vPort, static_cast<std::uint8_t>(vPower & 0xFF), vMode,
              static_cast<std::uint8_t>((vMode & 0x04) != 0 ? 1 : 0), 0, vRunState,
              static_cast<std::uint8_t>(vLimit & 0xFF), static_cast<std::uint8_t>(vLimit >> 8),
              static_cast<std::uint8_t>(vLimit >> 16), static_cast<std::uint8_t>(vLimit >> 24)});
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
    // The tolerance scales with the expected value, so the row expecting 0 degrees allows no
    // movement at all.
    EXPECT_NEAR(lTurned, lCase.degrees, std::abs(lCase.degrees) * 0.05);
}

// The 50 ms lag costs 5 % of a one-second run: 500 deg/s gives 475 degrees, and at 7200 mV 400
// deg/s gives 380. The regulated row at 7800 mV still expects 475, as regulation makes up for the
// lower voltage.
INSTANTIATE_TEST_SUITE_P(
    SteppedClock, MotorSpeed,
    testing::Values(SpeedCase{100, kOn, 9000, 1000, 950}, // 1000 deg/s less the lag
                    SpeedCase{50, kOn, 9000, 1000, 475}, SpeedCase{-50, kOn, 9000, 1000, -475},
                    SpeedCase{50, kOn, 7200, 1000, 380},          // 80 % of the voltage
                    SpeedCase{127, kOn, 9000, 1000, 950},         // saturates at 100 %
                    SpeedCase{50, kRegulatedOn, 7800, 1100, 475}, // 1 s after the first tick
                    SpeedCase{50, kRegulatedOn, 7800, 100, 0}));

TEST(MotorModel, RegulatedStartWaitsForTheRegulationTick) {
    SimBrick lSim;
    // Starting at 30 ms shows that ticks follow the brick's clock and not the command. Counted
    // from the command, the first tick would fall at 130 ms, and the motor would still stand at
    // the last check, at 119 ms.
    lSim.wait(30);
    drive(lSim, 1, 60, kRegulatedOn);
    lSim.wait(69); // up to 99 ms: the next tick is at 100 ms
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
    // The limit comes back low byte first: 0x68 + 0x01 * 256 = 360.
    EXPECT_EQ(lState[9], 0x68);
    EXPECT_EQ(lState[10], 0x01);
}

TEST(MotorModel, LimitsAccumulateAcrossCommands) {
    SimBrick lSim;
    drive(lSim, 2, 50, kOn, 360);
    lSim.wait(2000);
    // How far the motor ran past its first target; the later expectations are built from this
    // measured value.
    const int lOvershoot = lSim.brick.motor(2).tachoCount - 360;
    ASSERT_GT(lOvershoot, 0);
    drive(lSim, 2, 50, kOn, 360);
    lSim.wait(2000);
    // The second target counts from the first, so overshoots do not add up.
    EXPECT_NEAR(lSim.brick.motor(2).tachoCount, 720 + lOvershoot, 3);
    // Backwards from the target of 720, not from the actual position, the goal is 0, and the motor
    // overshoots it to the negative side.
    drive(lSim, 2, -50, kOn, 720);
    lSim.wait(3000);
    EXPECT_NEAR(lSim.brick.motor(2).tachoCount, -lOvershoot, 3);
}

TEST(MotorModel, BrakeStopsShorterThanCoast) {
    SimBrick lBraked;
    SimBrick lCoasted;
    // Both bricks get the same command for the same time, so they enter the stop at the same speed
    // and only the stopping command differs.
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

TEST(MotorModel, AllPortsAndWhatEachResetClears) {
    SimBrick lSim;
    drive(lSim, 0xFF, 40, kOn);
    lSim.wait(500);
    // Braking and waiting lets the motors come to rest, so that the counts can be compared for
    // equality after the resets.
    drive(lSim, 0xFF, 0, 0x07);
    lSim.wait(500);
    for (int lPort = 0; lPort < 3; ++lPort) {
        EXPECT_GT(lSim.brick.motor(lPort).tachoCount, 100) << "port " << lPort;
    }
    const int lTurned = lSim.brick.motor(1).tachoCount;
    // The last byte selects the counter: 1 clears the block count and leaves the rotation count, 0
    // clears the rotation count.
    lSim.ask({0x80, 0x0A, 0x01, 0x01});
    EXPECT_EQ(lSim.brick.motor(1).blockTachoCount, 0);
    EXPECT_EQ(lSim.brick.motor(1).rotationCount, lTurned);
    lSim.ask({0x80, 0x0A, 0x01, 0x00});
    EXPECT_EQ(lSim.brick.motor(1).rotationCount, 0);
    EXPECT_EQ(lSim.brick.motor(1).tachoCount, lTurned) << "TachoCount is never reset";
}

TEST(MotorModel, IdleHoursCostNoStepping) {
    SimBrick lSim;
    lSim.wait(3600 * 1000);
    EXPECT_EQ(lSim.brick.motor(0).tachoCount, 0);
    // At 300 deg/s the 90 degrees take roughly 350 ms with the lag, so one second is ample for
    // reaching idle.
    drive(lSim, 0, 30, kOn, 90);
    lSim.wait(1000);
    EXPECT_EQ(lSim.brick.motor(0).runState, 0x00);
}

} // namespace
