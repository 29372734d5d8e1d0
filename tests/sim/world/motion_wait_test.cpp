// Waiting for moves and driving a synchronized pair, against the virtual brick on a manual
// clock: no test here sleeps.
#include "counting_link.h"

#include <ostrel/block.h>
#include <ostrel/drive_base.h>
#include <ostrel/motor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The command byte handed to CountingLink together with World::polls, so the count covers this
// query and not the commands that start or stop a move.
constexpr std::uint8_t kGetOutputState = 0x06;

// One simulated brick with its own clock, link and block, built anew for each test or loop pass so
// that counts start from zero. Member order matters: initialisers run from top to bottom, the
// brick needs the clock, open() reads brick and polls, and block needs the finished communication.
// Moving communication above brick would hand makeLink() a pointer that is not yet set.
struct World {
    std::shared_ptr<Sim::ManualClock> clock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> brick = std::make_shared<Sim::VirtualBrick>(clock);
    int polls = 0; // how often a wait asked the brick
    std::shared_ptr<Comm::SerialCommunication> communication = open(*this);
    Ostrel::Block block{communication};

    // Runs while the World is still being constructed, from the initialiser of communication, so
    // it may touch only members declared above that one; block does not exist yet.
    static std::shared_ptr<Comm::SerialCommunication> open(World& vWorld) {
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        lCommunication->openLink(std::make_unique<OstrelTest::CountingLink>(
            Sim::makeLink(vWorld.brick), kGetOutputState, vWorld.polls));
        return lCommunication;
    }
    // An empty string from applyWorldCommand() means the line was accepted; other text is the
    // reason and fails the test. The ASSERT leaves only this function, not the calling test, which
    // carries on after a refused line.
    void apply(const std::string& vLine) {
        ASSERT_EQ(Sim::applyWorldCommand(*brick, vLine), "") << vLine;
    }
    // Ports count from zero while world commands use letters: port 0 is the A of "stall A", port 2
    // the C of "stall C".
    std::shared_ptr<Ostrel::Motor> motor(int vPort) {
        auto lMotor = std::make_shared<Ostrel::Motor>();
        block.setMotor(lMotor, vPort);
        return lMotor;
    }
};

// One row of the MotorWait table: the world lines are applied in order, start sends the move, and
// only then is the wait timed on the manual clock. Both bounds are inclusive, and they catch a
// wait that returns too early as well as one that lingers.
struct WaitCase {
    std::string name;
    std::vector<std::string> world;
    std::function<void(Ostrel::Motor&)> start;
    Ostrel::MoveWait wait;
    Ostrel::MoveEnd end;
    std::chrono::milliseconds least; // brick time the wait takes, from ...
    std::chrono::milliseconds most;  // ... to
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const WaitCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

// Sets both limits explicitly and leaves the other fields of MoveWait at their defaults. A stall
// window of 0ms turns stall detection off, so a blocked motor is then waited for until the time
// limit.
Ostrel::MoveWait within(std::chrono::milliseconds vTimeLimit,
                        std::chrono::milliseconds vStallWindow = 1000ms) {
    Ostrel::MoveWait lWait;
    lWait.timeLimit = vTimeLimit;
    lWait.stallWindow = vStallWindow;
    return lWait;
}

class MotorWait : public testing::TestWithParam<WaitCase> {};

TEST_P(MotorWait, EndsAsTheWorldAllows) {
    World lWorld;
    for (const std::string& lLine : GetParam().world) {
        lWorld.apply(lLine);
    }
    auto lMotor = lWorld.motor(0);
    GetParam().start(*lMotor);
    // Taken after start has run, so whatever time the starting command costs stays out of the
    // measurement. Nothing in this test advances the clock by hand: the time that passes from here
    // is what the wait itself lets pass.
    const auto lFrom = lWorld.clock->now();
    const Ostrel::MoveResult lResult = lMotor->waitUntilDone(GetParam().wait);
    const auto lTook = lWorld.clock->now() - lFrom;

    EXPECT_EQ(lResult.end, GetParam().end);
    EXPECT_GE(lTook, GetParam().least);
    EXPECT_LE(lTook, GetParam().most);
    // One question per regulation period at most and one at the start; a limited move is asked
    // about again when it is due to end, and each cycle after until it has.
    EXPECT_LE(lWorld.polls, lTook / 100ms + 3);
    // The last state is the brick's own, a moment before the wait returned.
    EXPECT_NEAR(lResult.state.tachoCount, lWorld.brick->motor(0).tachoCount, 2);
}

// The windows follow from the motor's pace. 720 degrees at power 80, about 800 deg/s, take 900 ms;
// the loaded motor makes about 173 deg/s, so 180 degrees take some 1040 ms. The blocked shaft gets
// its 500 ms stall window plus about one regulation period. The last argument turns WaitCase::name
// into the test's name, so names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    ManualClock, MotorWait,
    testing::Values(
        // 360 degrees at 500 deg/s after the first regulation tick.
        WaitCase{"DegreeMoveIsDone",
                 {},
                 [](Ostrel::Motor& vMotor) { vMotor.moveForwardDegrees(50, 360); },
                 within(10s),
                 Ostrel::MoveEnd::Done,
                 700ms,
                 1000ms},
        WaitCase{"BackwardDegreeMoveIsDone",
                 {},
                 [](Ostrel::Motor& vMotor) { vMotor.moveBackwardDegrees(80, 720); },
                 within(10s),
                 Ostrel::MoveEnd::Done,
                 900ms,
                 1200ms},
        WaitCase{"UnlimitedMoveRunsIntoTheTimeLimit",
                 {},
                 [](Ostrel::Motor& vMotor) { vMotor.moveForward(30); },
                 within(2s),
                 Ostrel::MoveEnd::TimeLimit,
                 2000ms,
                 2010ms},
        WaitCase{"BlockedShaftStalls",
                 {"stall A"},
                 [](Ostrel::Motor& vMotor) { vMotor.moveForwardDegrees(50, 360); },
                 within(10s, 500ms),
                 Ostrel::MoveEnd::Stalled,
                 500ms,
                 610ms},
        WaitCase{"FreedShaftTurnsAgain",
                 {"stall A", "free A"},
                 [](Ostrel::Motor& vMotor) { vMotor.moveForwardDegrees(50, 360); },
                 within(10s, 500ms),
                 Ostrel::MoveEnd::Done,
                 700ms,
                 1000ms},
        // 80 % load leaves 20 % of 867 deg/s (at 7.8 V): slow, but no stall.
        WaitCase{"HeavyLoadIsSlowNotStalled",
                 {"load A 80"},
                 [](Ostrel::Motor& vMotor) { vMotor.moveForwardDegrees(50, 180); },
                 within(10s, 300ms),
                 Ostrel::MoveEnd::Done,
                 1000ms,
                 1300ms},
        WaitCase{"StalledWithoutDetectionWaitsForTheLimit",
                 {"stall A"},
                 [](Ostrel::Motor& vMotor) { vMotor.moveForward(50); },
                 within(1500ms, 0ms),
                 Ostrel::MoveEnd::TimeLimit,
                 1500ms,
                 1510ms},
        WaitCase{"IdleMotorIsDoneAtOnce",
                 {},
                 [](Ostrel::Motor&) {},
                 within(10s),
                 Ostrel::MoveEnd::Done,
                 0ms,
                 1ms},
        WaitCase{"HeldMotorIsDoneAtOnce",
                 {},
                 [](Ostrel::Motor& vMotor) { vMotor.setBrake(true); },
                 within(10s),
                 Ostrel::MoveEnd::Done,
                 0ms,
                 1ms}),
    [](const testing::TestParamInfo<WaitCase>& vInfo) { return vInfo.param.name; });

TEST(MotorWaitEnding, HoldingBrakesNearTheTargetWhereCoastingRunsOn) {
    // Indexed by lHold: element 0 is the coasting run, element 1 the holding one.
    std::int32_t lOvershoot[2] = {};
    for (const bool lHold : {false, true}) {
        World lWorld;
        auto lMotor = lWorld.motor(1);
        lMotor->moveForwardDegrees(75, 360);
        Ostrel::MoveWait lWait;
        lWait.holdAtEnd = lHold;
        ASSERT_EQ(lMotor->waitUntilDone(lWait).end, Ostrel::MoveEnd::Done);
        // The wait returns near the target while a coasting motor is still rolling; two more
        // seconds let it run out, so the overshoot is measured at rest.
        lWorld.clock->pass(2s);
        const auto lState = lMotor->getOutputState();
        ASSERT_TRUE(lState.has_value());
        // The World is new in each pass, so the count started at 0 and whatever exceeds 360 is
        // overshoot.
        lOvershoot[lHold] = lState->tachoCount - 360;
        EXPECT_EQ(lState->mode, lHold ? 0x07 : 0x05);
        // A held motor still reports a run state of 0x20, yet isMoving() must be false for it: the
        // run state alone does not tell whether a motor moves.
        EXPECT_EQ(lState->runState, lHold ? 0x20 : 0x00);
        EXPECT_FALSE(lMotor->isMoving());
    }
    // The brake goes out within one regulation period of the target and holds from there.
    EXPECT_LT(lOvershoot[true], lOvershoot[false] * 2 / 3);
}

// The move has no limit and the link closes only after it has started, so the wait cannot end as
// Done. It must report Failed rather than use up its time, and the reason is left in
// lastOutcome().
TEST(MotorWaitEnding, ALostLinkEndsTheWaitAsFailed) {
    World lWorld;
    auto lMotor = lWorld.motor(0);
    lMotor->moveForward(50);
    lWorld.communication->close();
    EXPECT_EQ(lMotor->waitUntilDone().end, Ostrel::MoveEnd::Failed);
    EXPECT_EQ(lWorld.communication->lastOutcome().code, Comm::OutcomeCode::NoLink);
}

// A pair of wheels and one drive() call. The signs of power and turnRatio are independent: power
// picks forward or backward, the ratio the side to turn to, and a ratio of 100 either way is a
// spin on the spot.
struct TurnCase {
    std::string name;
    int left; // ports
    int right;
    int power;
    int turnRatio;
};

void PrintTo(const TurnCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class DriveBaseTurn : public testing::TestWithParam<TurnCase> {};

// Seen from above, the robot turns clockwise when its left wheel covers more ground than its
// right (signed: forward counts up). A positive ratio turns right, driving forward or
// backward, whichever port each wheel is on; the virtual brick slows the motor the firmware
// slows.
TEST_P(DriveBaseTurn, PositiveTurnsRightOnEitherPortOrder) {
    const TurnCase& lCase = GetParam();
    World lWorld;
    auto lDrive = Ostrel::DriveBase::create(lWorld.block, lCase.left, lCase.right);
    ASSERT_TRUE(lDrive.has_value());
    ASSERT_EQ(lDrive->drive(lCase.power, lCase.turnRatio), 1);
    lWorld.clock->pass(1100ms);
    const int lLeft = lWorld.brick->motor(lCase.left).blockTachoCount;
    const int lRight = lWorld.brick->motor(lCase.right).blockTachoCount;
    // Guards the checks below: two wheels that never started would pass the straight case with 0
    // against 0. The larger count is used because a turn slows one of the wheels.
    EXPECT_GT(std::max(std::abs(lLeft), std::abs(lRight)), 300);
    if (lCase.turnRatio == 0) {
        EXPECT_NEAR(lLeft, lRight, 5);
    } else if (lCase.turnRatio > 0) {
        // Signed counts make this hold in reverse too: with the left wheel at -400 and the right
        // at -550 the difference is +150, still clockwise.
        EXPECT_GT(lLeft - lRight, 100) << "clockwise";
    } else {
        EXPECT_LT(lLeft - lRight, -100) << "anticlockwise";
    }
    if (std::abs(lCase.turnRatio) == 100) {
        EXPECT_LT(lLeft * lRight, 0) << "a spin runs the wheels against each other";
    }
}

// The same ratio appears with the ports swapped, as in 1, 2 and 2, 1, so a turn that followed the
// port number instead of the wheel's side would fail one of the two.
INSTANTIATE_TEST_SUITE_P(Turns, DriveBaseTurn,
                         testing::Values(TurnCase{"Straight", 1, 2, 50, 0},
                                         TurnCase{"RightLeftWheelFirst", 1, 2, 50, 25},
                                         TurnCase{"RightRightWheelFirst", 2, 1, 50, 25},
                                         TurnCase{"LeftLeftWheelFirst", 0, 2, 50, -40},
                                         TurnCase{"LeftRightWheelFirst", 2, 0, 50, -40},
                                         TurnCase{"RightBackward", 1, 2, -50, 25},
                                         TurnCase{"RightBackwardRightWheelFirst", 2, 1, -50, 25},
                                         TurnCase{"LeftBackward", 1, 2, -50, -30},
                                         TurnCase{"SpinClockwise", 1, 2, 50, 100},
                                         TurnCase{"SpinAnticlockwise", 2, 1, 50, -100}),
                         [](const testing::TestParamInfo<TurnCase>& vInfo) {
                             return vInfo.param.name;
                         });

TEST(DriveBaseSpin, ThePowersSignPicksTheWay) {
    for (const int lPower : {40, -40}) {
        World lWorld;
        auto lDrive = Ostrel::DriveBase::create(lWorld.block, 1, 2);
        ASSERT_TRUE(lDrive.has_value());
        ASSERT_EQ(lDrive->spinDegrees(lPower, 180), 1);
        ASSERT_EQ(lDrive->waitUntilDone().end, Ostrel::MoveEnd::Done);
        const int lLeft = lWorld.brick->motor(1).blockTachoCount;
        const int lRight = lWorld.brick->motor(2).blockTachoCount;
        EXPECT_GE(std::abs(lLeft), 150) << lPower;
        // Multiplying by the power folds both directions into one check: at -40, a left count of
        // -180 and a right one of 180 give -360 * -40, which is positive.
        EXPECT_GT((lLeft - lRight) * lPower, 0) << "clockwise for positive power";
    }
}

// On a brick a paired motor's limit is checked against its partner's target too: one limited
// move after another must not end the second at once on the first one's reached target.
TEST(DriveBaseTurn, LimitedMovesOneAfterAnotherEachRunTheirDegrees) {
    // With ratio 0 both wheels reach the target; with 40 one of them lags behind it, so the second
    // move starts with the pair's counts apart.
    for (const int lRatio : {0, 40}) {
        World lWorld;
        auto lDrive = Ostrel::DriveBase::create(lWorld.block, 1, 2);
        ASSERT_TRUE(lDrive.has_value());
        for (const int lMove : {1, 2}) {
            ASSERT_EQ(lDrive->driveDegrees(60, lRatio, 360), 1);
            const Ostrel::MoveResult lResult = lDrive->waitUntilDone();
            ASSERT_EQ(lResult.end, Ostrel::MoveEnd::Done);
            // The count runs on from move to move: the first must end in 360 to 419, the second in
            // 720 to 779. A second move that ended at once would still show a count near 360 and
            // fail here.
            EXPECT_GE(lResult.state.tachoCount, 360 * lMove) << lRatio << " move " << lMove;
            EXPECT_LT(lResult.state.tachoCount, 360 * lMove + 60) << lRatio << " move " << lMove;
        }
    }
}

// A turn leaves the wheels' block counts apart; the next move starts in step all the same.
TEST(DriveBaseTurn, AStraightMoveAfterATurnRunsStraight) {
    World lWorld;
    auto lDrive = Ostrel::DriveBase::create(lWorld.block, 1, 2);
    ASSERT_TRUE(lDrive.has_value());
    lDrive->driveDegrees(50, 50, 360);
    ASSERT_EQ(lDrive->waitUntilDone().end, Ostrel::MoveEnd::Done);
    // The turn has left the two totals unequal, so both are noted here and only what the straight
    // move adds is compared.
    const int lLeftFrom = lWorld.brick->motor(1).rotationCount;
    const int lRightFrom = lWorld.brick->motor(2).rotationCount;
    lDrive->driveDegrees(50, 0, 360);
    ASSERT_EQ(lDrive->waitUntilDone().end, Ostrel::MoveEnd::Done);
    // Lets both wheels roll out first, so the comparison covers the coasting as well as the driven
    // part.
    lWorld.clock->pass(1s);
    EXPECT_NEAR(lWorld.brick->motor(1).rotationCount - lLeftFrom,
                lWorld.brick->motor(2).rotationCount - lRightFrom, 10);
}

TEST(SyncPair, ALimitedMoveEndsBothWheelsTogether) {
    // The ratios cover a straight run, a turn with one wheel slower, and a spin. In the spin the
    // wheel whose state is returned may count downwards, hence the absolute value below.
    for (const int lRatio : {0, 30, -100}) {
        World lWorld;
        auto lDrive = Ostrel::DriveBase::create(lWorld.block, 1, 2);
        ASSERT_TRUE(lDrive.has_value());
        lDrive->driveDegrees(60, lRatio, 540);
        const Ostrel::MoveResult lResult = lDrive->waitUntilDone();
        EXPECT_EQ(lResult.end, Ostrel::MoveEnd::Done) << lRatio;
        EXPECT_GE(std::abs(lResult.state.tachoCount), 540) << lRatio;
        // Read before the clock moves on: both motors must already be idle when the wait returns,
        // including the slower wheel, which has not covered 540 degrees itself.
        const Sim::MotorReading lLeft = lWorld.brick->motor(1);
        const Sim::MotorReading lRight = lWorld.brick->motor(2);
        EXPECT_EQ(lLeft.runState, 0x00) << lRatio;
        EXPECT_EQ(lRight.runState, 0x00) << lRatio;
        lWorld.clock->pass(1s);
        EXPECT_EQ(lWorld.brick->motor(1).speed, 0) << lRatio;
        EXPECT_EQ(lWorld.brick->motor(2).speed, 0) << lRatio;
    }
}

TEST(SyncPair, ABlockedWheelHoldsTheOtherBackAndTheWaitSaysStalled) {
    World lWorld;
    lWorld.apply("stall C");
    auto lDrive = Ostrel::DriveBase::create(lWorld.block, 1, 2);
    ASSERT_TRUE(lDrive.has_value());
    lDrive->drive(50);
    Ostrel::MoveWait lWait;
    // Much shorter than the time limit, so a wait that missed the stall would end as TimeLimit
    // after five seconds and fail the check.
    lWait.stallWindow = 500ms;
    lWait.timeLimit = 5s;
    EXPECT_EQ(lDrive->waitUntilDone(lWait).end, Ostrel::MoveEnd::Stalled);
    EXPECT_EQ(lWorld.brick->motor(2).tachoCount, 0);
    // The left wheel is free, but the pair is synchronized: running alone at about 500 deg/s it
    // would pass 40 degrees within a tenth of a second.
    EXPECT_LT(lWorld.brick->motor(1).tachoCount, 40);
    lDrive->stop(true);
    EXPECT_FALSE(lDrive->left().isMoving());
    EXPECT_FALSE(lDrive->right().isMoving());
}

TEST(SyncPair, HoldingAtTheEndBrakesBothWheels) {
    World lWorld;
    auto lDrive = Ostrel::DriveBase::create(lWorld.block, 1, 2);
    ASSERT_TRUE(lDrive.has_value());
    lDrive->resetCounters();
    lDrive->driveDegrees(50, 0, 360);
    Ostrel::MoveWait lWait;
    lWait.holdAtEnd = true;
    ASSERT_EQ(lDrive->waitUntilDone(lWait).end, Ostrel::MoveEnd::Done);
    // The yardstick for both wheels below: the left one may not creep more than 15 degrees from it
    // in two seconds, and the right one must stand within 15 degrees of the same count.
    const auto lLeftAtEnd = lWorld.brick->motor(1).rotationCount;
    lWorld.clock->pass(2s);
    for (const int lPort : {1, 2}) {
        EXPECT_NEAR(lWorld.brick->motor(lPort).rotationCount, lLeftAtEnd, 15) << lPort;
        // Both wheels must keep their place with no drive power, so it is the brake that holds
        // them.
        EXPECT_EQ(lWorld.brick->motor(lPort).power, 0) << lPort;
    }
}

} // namespace
