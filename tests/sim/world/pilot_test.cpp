// Ostrel::Pilot against the virtual brick on a manual clock: moves in millimetres and degrees
// that end where the geometry says, and the odometry that follows them.
#include "pilot_on_sim.h"

#include <ostrel/motor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr double kPi = 3.14159265358979323846;
constexpr Ostrel::PilotGeometry kRobot = OstrelTest::kPilotRobot;

// Left wheel on B, right on C.
using World = OstrelTest::PilotOnSim;

// The heading two wheels' ways give, by the geometry alone.
double headingOf(const Ostrel::PilotMove& vMove) {
    return (vMove.leftMm - vMove.rightMm) / kRobot.trackWidthMm * 180.0 / kPi;
}

struct TravelCase {
    double mm;
    double speed;        // mm/s
    double acceleration; // mm/s², 0: none
};

void PrintTo(const TravelCase& vCase, std::ostream* vStream) {
    *vStream << vCase.mm << " mm at " << vCase.speed << " mm/s, " << vCase.acceleration << " mm/s²";
}

class PilotTravel : public testing::TestWithParam<TravelCase> {};

TEST_P(PilotTravel, EndsWithinFiveMillimetresStraightAhead) {
    World lWorld;
    const TravelCase& lCase = GetParam();
    ASSERT_EQ(lWorld.pilot.setSpeed(lCase.speed), 1);
    ASSERT_EQ(lWorld.pilot.setAcceleration(lCase.acceleration), 1);
    const Ostrel::PilotMove lMove = lWorld.pilot.travel(lCase.mm);
    ASSERT_EQ(lMove.end, Ostrel::MoveEnd::Done) << lWorld.communication->lastOutcome().message;
    EXPECT_NEAR(lMove.leftMm, lCase.mm, 5);
    EXPECT_NEAR(lMove.rightMm, lCase.mm, 5);
    EXPECT_NEAR(lMove.pose.x, lCase.mm, 5);
    EXPECT_NEAR(lMove.pose.y, 0, 5);
    EXPECT_NEAR(lMove.pose.heading, 0, 2);
}

INSTANTIATE_TEST_SUITE_P(Distances, PilotTravel,
                         testing::Values(TravelCase{500, 244, 0}, TravelCase{-500, 244, 0},
                                         TravelCase{500, 480, 0}, TravelCase{500, 100, 0},
                                         TravelCase{500, 300, 400}, TravelCase{20, 480, 0}));

TEST(PilotTest, RotatesInPlaceWithinTwoDegreesEitherWay) {
    for (const double lDegrees : {90.0, -90.0, 360.0, 15.0}) {
        World lWorld;
        const Ostrel::PilotMove lMove = lWorld.pilot.rotate(lDegrees);
        ASSERT_EQ(lMove.end, Ostrel::MoveEnd::Done) << lDegrees;
        EXPECT_NEAR(headingOf(lMove), lDegrees, 2) << lDegrees;
        EXPECT_NEAR(lMove.pose.heading, lDegrees, 2) << lDegrees;
        // In place: the wheels ran as far as each other, opposite ways.
        EXPECT_NEAR(lMove.leftMm, -lMove.rightMm, 1) << lDegrees;
        EXPECT_NEAR(std::hypot(lMove.pose.x, lMove.pose.y), 0, 2) << lDegrees;
    }
}

TEST(PilotTest, AnArcEndsWhereTheCircleSays) {
    struct Case {
        double radius;
        double degrees;
        double x;
        double y;
    };
    // A quarter circle of radius 200 to the right ends 200 ahead and 200 to the right; to the
    // left, 200 to the left; backward turning right (the tail swinging left), behind and left.
    for (const Case& lCase : {Case{200, 90, 200, 200}, Case{200, -90, 200, -200},
                              Case{-200, 90, -200, -200}, Case{57, 180, 0, 114}}) {
        World lWorld;
        const Ostrel::PilotMove lMove = lWorld.pilot.arc(lCase.radius, lCase.degrees);
        ASSERT_EQ(lMove.end, Ostrel::MoveEnd::Done) << lCase.radius << " " << lCase.degrees;
        EXPECT_NEAR(lMove.pose.x, lCase.x, 5) << lCase.radius << " " << lCase.degrees;
        EXPECT_NEAR(lMove.pose.y, lCase.y, 5) << lCase.radius << " " << lCase.degrees;
        EXPECT_NEAR(lMove.pose.heading, lCase.degrees, 2) << lCase.radius << " " << lCase.degrees;
    }
}

TEST(PilotTest, KeepsItsWayAndItsPoseOverASlowLink) {
    // About 60 ms an exchange, as over Bluetooth: the wheels' counts are read an exchange
    // apart while they turn.
    World lWorld(60ms);
    ASSERT_EQ(lWorld.pilot.setSpeed(400), 1);
    const Ostrel::PilotMove lTravel = lWorld.pilot.travel(500);
    ASSERT_EQ(lTravel.end, Ostrel::MoveEnd::Done);
    EXPECT_NEAR(lTravel.leftMm, 500, 5);
    EXPECT_NEAR(lTravel.rightMm, 500, 5);
    EXPECT_NEAR(lTravel.pose.y, 0, 5);
    const Ostrel::PilotMove lTurn = lWorld.pilot.rotate(90);
    ASSERT_EQ(lTurn.end, Ostrel::MoveEnd::Done);
    EXPECT_NEAR(headingOf(lTurn), 90, 2);
    EXPECT_NEAR(lTurn.pose.heading, 90, 2);
}

TEST(PilotTest, ASquareClosesByItsOdometry) {
    World lWorld;
    for (int lSide = 0; lSide < 4; ++lSide) {
        ASSERT_EQ(lWorld.pilot.travel(500).end, Ostrel::MoveEnd::Done);
        ASSERT_EQ(lWorld.pilot.rotate(90).end, Ostrel::MoveEnd::Done);
    }
    const auto lPose = lWorld.pilot.getPose();
    ASSERT_TRUE(lPose);
    EXPECT_LT(std::hypot(lPose->x, lPose->y), 20);
    EXPECT_NEAR(lPose->heading, 360, 4);
    // setPose() starts the count afresh from where the wheels stand.
    ASSERT_EQ(lWorld.pilot.setPose(Ostrel::Pose{}), 1);
    EXPECT_EQ(lWorld.pilot.getPose()->x, 0);
}

TEST(PilotTest, CancellingAMoveStopsBothWheels) {
    World lWorld;
    auto lStop = std::make_shared<Comm::Cancellation>();
    lWorld.communication->setCancellation(lStop);
    Ostrel::RotateOptions lOptions;
    int lPolls = 0;
    lOptions.onPoll = [&](const Ostrel::OutputState&) {
        if (++lPolls == 6) {
            lStop->cancel();
        }
        return true;
    };
    const Ostrel::PilotMove lMove = lWorld.pilot.travel(5000, lOptions);
    EXPECT_EQ(lMove.end, Ostrel::MoveEnd::Failed);
    EXPECT_EQ(lWorld.communication->lastOutcome().code, Comm::OutcomeCode::Cancelled);
    lStop->reset();
    for (const int lPort : {1, 2}) {
        Ostrel::Motor lWheel;
        lWheel.setCommunication(lWorld.communication);
        lWheel.setPort(lPort);
        const auto lNow = lWheel.getOutputState();
        ASSERT_TRUE(lNow);
        EXPECT_FALSE(lNow->isMotorOn()) << lPort;
        lWorld.clock->pass(1s);
        EXPECT_FALSE(lWheel.isMoving()) << lPort;
    }
    // A pilot's own give-up stops them as well.
    World lOther;
    Ostrel::RotateOptions lGiveUp;
    lGiveUp.onPoll = [](const Ostrel::OutputState& vState) { return vState.rotationCount < 300; };
    EXPECT_EQ(lOther.pilot.rotate(720, lGiveUp).end, Ostrel::MoveEnd::Cancelled);
    const auto lStopped = lOther.pilot.getPose();
    lOther.clock->pass(1s);
    EXPECT_EQ(lOther.pilot.getPose()->heading, lStopped->heading);
}

TEST(PilotTest, DrivesAtASpeedAndATurnRateUntilStopped) {
    World lWorld;
    ASSERT_EQ(lWorld.pilot.drive(200), 1);
    lWorld.clock->pass(2s);
    ASSERT_EQ(lWorld.pilot.stop(true), 1);
    lWorld.clock->pass(500ms);
    const auto lStraight = lWorld.pilot.getPose();
    ASSERT_TRUE(lStraight);
    // Two seconds at about 200 mm/s: a synchronized pair is not speed-regulated, so the
    // battery has its say.
    EXPECT_NEAR(lStraight->x, 380, 80);
    EXPECT_NEAR(lStraight->heading, 0, 2);

    ASSERT_EQ(lWorld.pilot.drive(0, 90), 1); // turning right in place, 90 degrees a second
    lWorld.clock->pass(1s);
    lWorld.pilot.stop(true);
    lWorld.clock->pass(500ms);
    EXPECT_NEAR(lWorld.pilot.getPose()->heading, 90, 15);
}

TEST(PilotTest, RefusesWhatItCannotDriveBeforeSendingAnything) {
    World lWorld;
    EXPECT_FALSE(Ostrel::Pilot::create(lWorld.block, 1, 1, kRobot));
    EXPECT_FALSE(Ostrel::Pilot::create(lWorld.block, 1, 3, kRobot));
    EXPECT_FALSE(Ostrel::Pilot::create(lWorld.block, 1, 2, Ostrel::PilotGeometry{0, 114}));
    EXPECT_FALSE(Ostrel::Pilot::create(lWorld.block, 1, 2, Ostrel::PilotGeometry{56, -1}));
    EXPECT_EQ(lWorld.communication->lastOutcome().code, Comm::OutcomeCode::BadRequest);
    Ostrel::Pilot& lPilot = lWorld.pilot;
    EXPECT_NEAR(lPilot.maxSpeed(), 1000 * kPi * 56 / 360, 0.01);
    for (const double lSpeed : {0.0, -10.0, 1000.0, std::nan("")}) {
        EXPECT_EQ(lPilot.setSpeed(lSpeed), -1) << lSpeed;
    }
    EXPECT_EQ(lPilot.setTurnSpeed(0), -1);
    EXPECT_EQ(lPilot.setAcceleration(-1), -1);
    EXPECT_EQ(lPilot.drive(1000), -1);
    EXPECT_EQ(lPilot.startTravel(std::nan("")), -1);
    EXPECT_EQ(lPilot.travel(0).end, Ostrel::MoveEnd::Done);
    EXPECT_EQ(lPilot.waitUntilDone().end, Ostrel::MoveEnd::Done);
}

} // namespace
