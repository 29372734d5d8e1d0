// Ostrel::Pilot driving the world's default robot on a manual clock: its odometry against the
// robot's true pose, which only the world knows.
#include "pilot_on_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The world's pose (on the mat: x right, y up, heading anticlockwise from x) in the pilot's
// frame: from vStart, x ahead, y to the right, heading clockwise, within half a turn.
Ostrel::Pose pilotFrame(const Sim::RobotPose& vStart, const Sim::RobotPose& vNow) {
    const double lFacing = vStart.heading * kPi / 180;
    const double lEast = vNow.x - vStart.x;
    const double lNorth = vNow.y - vStart.y;
    return Ostrel::Pose{lEast * std::cos(lFacing) + lNorth * std::sin(lFacing),
                        lEast * std::sin(lFacing) - lNorth * std::cos(lFacing),
                        -std::remainder(vNow.heading - vStart.heading, 360)};
}

double headingApart(double vOne, double vOther) { return std::remainder(vOne - vOther, 360); }

TEST(PilotFrame, TurnsTheMatsPoseIntoThePilots) {
    struct Case {
        Sim::RobotPose start;
        Sim::RobotPose now;
        Ostrel::Pose expected;
    };
    const Case lCases[] = {
        // Facing east: 500 mm east is ahead; south is to the right, a quarter turn clockwise.
        {{1000, 1000, 0}, {1500, 1000, 0}, {500, 0, 0}},
        {{1000, 1000, 0}, {1000, 900, 270}, {0, 100, 90}},
        // Facing north: north is ahead, east to the right; turning left is negative.
        {{1000, 1000, 90}, {1000, 1300, 180}, {300, 0, -90}},
        {{1000, 1000, 90}, {1100, 1000, 0}, {0, 100, 90}},
        // Facing west, across the wrap of the mat's heading.
        {{500, 500, 180}, {400, 550, 170}, {100, 50, 10}},
        {{500, 500, 350}, {500, 500, 10}, {0, 0, -20}},
    };
    for (const Case& lCase : lCases) {
        const Ostrel::Pose lPose = pilotFrame(lCase.start, lCase.now);
        EXPECT_NEAR(lPose.x, lCase.expected.x, 1e-9) << lCase.now.x << " " << lCase.now.y;
        EXPECT_NEAR(lPose.y, lCase.expected.y, 1e-9) << lCase.now.x << " " << lCase.now.y;
        EXPECT_NEAR(lPose.heading, lCase.expected.heading, 1e-9) << lCase.now.heading;
    }
}

// At a USB exchange's time, and as slow as Bluetooth: the wheels' counts read an exchange
// apart while they turn, and each wheel's move reaching the brick an exchange after the other's.
struct Pace {
    std::chrono::microseconds exchange;
    double sidewaysMm;   // how far a travel may truly end beside its line
    double offTheSpotMm; // how far a turn in place may truly move the robot
};

void PrintTo(const Pace& vPace, std::ostream* vStream) {
    *vStream << vPace.exchange.count() << " us an exchange";
}

struct PilotInAWorld : testing::TestWithParam<Pace>, OstrelTest::PilotOnSim {
    PilotInAWorld() : OstrelTest::PilotOnSim(GetParam().exchange) {}
    void SetUp() override {
        ASSERT_EQ(brick->loadWorldText("mat 3000 3000\nstart 1000 1000 90\n", "empty.world"), "");
        start = *brick->robotPose();
    }
    Ostrel::Pose truePose() const { return pilotFrame(start, *brick->robotPose()); }

    Sim::RobotPose start;
};

TEST_P(PilotInAWorld, TravelGoesWhereTheWorldPutsIt) {
    for (const double lMm : {500.0, -500.0}) {
        const Sim::RobotPose lFrom = *brick->robotPose();
        const Ostrel::PilotMove lMove = pilot.travel(lMm);
        ASSERT_EQ(lMove.end, Ostrel::MoveEnd::Done) << lMm;
        const Ostrel::Pose lTrue = pilotFrame(lFrom, *brick->robotPose());
        EXPECT_NEAR(lTrue.x, lMm, 5) << lMm;
        EXPECT_NEAR(lTrue.y, 0, GetParam().sidewaysMm) << lMm;
        EXPECT_NEAR(lTrue.heading, 0, 0.5) << lMm;
        // The odometry counts what the world moved the robot by. Sideways, a wheel read an
        // exchange before the other, taken on by whole degrees, had put it 1.7 mm aside here.
        EXPECT_NEAR(lMove.pose.x, truePose().x, 1) << lMm;
        EXPECT_NEAR(lMove.pose.y, truePose().y, 0.5) << lMm;
    }
}

TEST_P(PilotInAWorld, RotateTurnsTheRobotByTheWorldEitherWay) {
    double lTurned = 0;
    for (const double lDegrees : {90.0, -90.0, 180.0, 45.0}) {
        const Sim::RobotPose lFrom = *brick->robotPose();
        const Ostrel::PilotMove lMove = pilot.rotate(lDegrees);
        ASSERT_EQ(lMove.end, Ostrel::MoveEnd::Done) << lDegrees;
        const Ostrel::Pose lTrue = pilotFrame(lFrom, *brick->robotPose());
        EXPECT_NEAR(headingApart(lTrue.heading, lDegrees), 0, 2) << lDegrees;
        EXPECT_NEAR(std::hypot(lTrue.x, lTrue.y), 0, GetParam().offTheSpotMm)
            << "turned in place " << lDegrees;
        lTurned += lDegrees;
        EXPECT_NEAR(headingApart(lMove.pose.heading, truePose().heading), 0, 0.5) << lDegrees;
        EXPECT_NEAR(lMove.pose.heading, lTurned, 2) << lDegrees;
    }
}

// The ready square world's square: four sides of 500 mm and four right turns from its start
// visit its corners in order, and the odometry and the true pose both close the square, within
// a millimetre of each other all the way round.
TEST_P(PilotInAWorld, ASquareClosesByTheWorldAsByTheOdometry) {
    ASSERT_EQ(brick->loadWorld("square"), "");
    start = *brick->robotPose();
    double lWorstApart = 0;
    for (int lSide = 0; lSide < 4; ++lSide) {
        for (const bool lTurn : {false, true}) {
            const Ostrel::PilotMove lMove = lTurn ? pilot.rotate(90) : pilot.travel(500);
            ASSERT_EQ(lMove.end, Ostrel::MoveEnd::Done) << lSide;
            const Ostrel::Pose lTrue = truePose();
            lWorstApart =
                std::max(lWorstApart, std::hypot(lMove.pose.x - lTrue.x, lMove.pose.y - lTrue.y));
            EXPECT_NEAR(headingApart(lMove.pose.heading, lTrue.heading), 0, 0.5) << lSide;
        }
    }
    const Ostrel::Pose lOdometry = *pilot.getPose();
    const Ostrel::Pose lTrue = truePose();
    const double lOdometryClosure = std::hypot(lOdometry.x, lOdometry.y);
    const double lTrueClosure = std::hypot(lTrue.x, lTrue.y);
    RecordProperty("odometryClosureMm", std::to_string(lOdometryClosure));
    RecordProperty("trueClosureMm", std::to_string(lTrueClosure));
    RecordProperty("odometryAgainstTrueMm", std::to_string(lWorstApart));
    EXPECT_LT(lOdometryClosure, 20);
    EXPECT_LT(lTrueClosure, 20);
    EXPECT_LT(lWorstApart, 1);
    EXPECT_NEAR(headingApart(lTrue.heading, 0), 0, 4);

    std::vector<std::string> lZones;
    for (const Sim::ZoneVisit& lVisit : brick->zoneVisits()) {
        lZones.push_back(lVisit.zone);
    }
    EXPECT_EQ(lZones, (std::vector<std::string>{"a", "b", "c", "d", "a"}));
}

// Over the slow link the first wheel of a turn runs alone for an exchange at each end: the
// robot truly pivots off its spot (the odometry follows it there). A travel's synchronized pair
// had ended 16 mm aside, one wheel braked early while the other crept on, when its ramp down
// came after the running phase had ended.
INSTANTIATE_TEST_SUITE_P(Paces, PilotInAWorld,
                         testing::Values(Pace{Sim::kUsbExchangeTime, 1, 1},
                                         Pace{std::chrono::milliseconds(60), 3, 15}));

} // namespace
