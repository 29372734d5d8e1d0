// The robot's world: the default robot on a manual clock, its motors driven by telegrams.
#include "sim_fixture.h"

#include "world/mat_raster.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

using OstrelTest::SimBrick;

constexpr double kPi = 3.14159265358979323846;
constexpr double kWheelDiameter = 56; // the default robot's
constexpr double kTrack = 114;
// Outputs count from 0 for A, so 2 is C. The same number serves as the port byte in the telegram
// and as the index for brick.motor().
constexpr std::uint8_t kLeft = 1; // B
constexpr std::uint8_t kRight = 2;

// SETOUTPUTSTATE without a reply: MOTORON | BRAKE | REGULATED, speed regulation, running.
void drive(SimBrick& vSim, std::uint8_t vPort, int vPower, std::uint32_t vLimit = 0) {
    // A negative power goes out as its two's complement byte, -40 as 0xD8, and the limit low byte
    // first, 720 as D0 02 00 00. The limit is an unsigned distance, so the direction comes from
    // the power alone. With the default limit of 0 the motor runs until the next command.
    vSim.ask({0x80, 0x04, vPort, static_cast<std::uint8_t>(vPower & 0xFF), 0x07, 0x01, 0, 0x20,
              static_cast<std::uint8_t>(vLimit & 0xFF), static_cast<std::uint8_t>(vLimit >> 8),
              static_cast<std::uint8_t>(vLimit >> 16), static_cast<std::uint8_t>(vLimit >> 24)});
}

// Takes degrees of the wheel, not of a geared motor, and keeps their sign: 360 gives 175.9 mm,
// -720 gives -351.9 mm.
double travel(int vDegrees) { return vDegrees / 360.0 * kPi * kWheelDiameter; }

// Takes the short way round, between -180 and 180: from 350 to 10 is 20, not -340.
double turned(double vFrom, double vTo) { return std::remainder(vTo - vFrom, 360); }

// GoogleTest builds a new fixture for every test, so no world, motor count or brick time carries
// over from one test to the next.
class RobotWorld : public testing::Test {
protected:
    // The ASSERT leaves only this helper when the text is refused; the test body still goes on.
    void load(const std::string& vText) {
        ASSERT_EQ(lSim.brick.loadWorldText(vText, "test.world"), "");
    }
    // value() throws when there is no robot on a mat, so a test without a world fails here instead
    // of comparing a made-up pose.
    Sim::RobotPose pose() { return lSim.brick.robotPose().value(); }

    SimBrick lSim;
};

// Whatever the motors turned, the geometry says where the robot went: the axle's middle moves
// by the wheels' mean travel, the heading by their difference over the track.
TEST_F(RobotWorld, DrivingStraightCoversTheWheelsTravel) {
    load("mat 3000 2000\nstart 1000 1000 0\n");
    drive(lSim, kLeft, 50, 720);
    drive(lSim, kRight, 50, 720);
    // 720 degrees at 500 a second take about a second and a half; the rest of the wait lets the
    // motors coast to a stop before the counts are read.
    lSim.wait(3000);
    const int lLeft = lSim.brick.motor(kLeft).tachoCount;
    // The motors run on past the limit, so 720 is only a lower bound, and the expected distance
    // below is worked out from the real count.
    ASSERT_GE(lLeft, 720);
    ASSERT_EQ(lSim.brick.motor(kRight).tachoCount, lLeft);
    const Sim::RobotPose lPose = pose();
    EXPECT_NEAR(lPose.x - 1000, travel(lLeft), 0.5);
    EXPECT_NEAR(lPose.y, 1000, 0.5);
    EXPECT_NEAR(turned(0, lPose.heading), 0, 0.1);
}

TEST_F(RobotWorld, TurningInPlaceTurnsByTheTravelOverTheTrack) {
    load("mat 3000 2000\nstart 1000 1000 0\n");
    drive(lSim, kLeft, 40, 360);
    drive(lSim, kRight, -40, 360);
    lSim.wait(3000);
    const int lLeft = lSim.brick.motor(kLeft).tachoCount;
    ASSERT_GE(lLeft, 360);
    ASSERT_EQ(lSim.brick.motor(kRight).tachoCount, -lLeft);
    // Clockwise, so the heading falls: a wheel's travel over the track, in radians.
    const double lExpected = -2 * travel(lLeft) / kTrack * 180 / kPi;
    const Sim::RobotPose lPose = pose();
    // 360 degrees of wheel already make 176.8 degrees of heading, and the overshoot can carry that
    // past 180: at 380 it is -186.7, which is the same heading as 173.3. The remainder makes such
    // a pair differ by 0.
    EXPECT_NEAR(std::remainder(lPose.heading - lExpected, 360), 0, 0.5);
    EXPECT_NEAR(lPose.x, 1000, 0.5);
    EXPECT_NEAR(lPose.y, 1000, 0.5);
    EXPECT_EQ(lSim.brick.motor(kLeft).load, 0) << "a robot that meets nothing loads no motor";
}

TEST_F(RobotWorld, GearingAndReversedMotorsTurnTheWheelsTheirWay) {
    // The left motor mounted the other way round and geared 1:2; the right on A.
    load("mat 3000 2000\nstart 1000 1000 90\nrobot left B -0.5\nrobot right A\n");
    // Motor B turns -720 degrees, which the gearing of -0.5 makes 360 forward at the wheel; A
    // turns its wheel 360 directly. Both wheels run at 250 degrees a second, so the robot heads up
    // the y axis almost straight.
    drive(lSim, 1, -50, 720);
    drive(lSim, 0, 25, 360);
    lSim.wait(3000);
    const double lLeft = travel(-lSim.brick.motor(1).tachoCount) * 0.5;
    const double lRight = travel(lSim.brick.motor(0).tachoCount);
    const Sim::RobotPose lPose = pose();
    EXPECT_NEAR(lPose.y - 1000, (lLeft + lRight) / 2, 1);
    // The motors run at different speeds and may overshoot by different amounts, so the heading is
    // checked against the real difference in wheel travel, not against 90.
    EXPECT_NEAR(turned(90, lPose.heading), (lRight - lLeft) / kTrack * 180 / kPi, 0.5);
}

// A wall 440 mm ahead of the ultrasonic sensor: it reads 44 cm; driving on, the bumper meets the
// wall and the robot stops there, its wheels held, the bumper pressed.
TEST_F(RobotWorld, AWallAheadIsSeenThenStopsTheRobotOnTheBumper) {
    load("mat 2000 1000\nwall 1000 0 1000 1000\nstart 500 500 0\n");
    // input() counts from 0 while world lines and commands count ports from 1, so input(3) is port
    // 4. The sensor sits 60 mm ahead of the axle: 1000 - 560 leaves 440 mm.
    EXPECT_NEAR(lSim.brick.input(3).distance, 44, 0.5);
    EXPECT_FALSE(lSim.brick.input(0).pressed);
    // No limit, so the motors are still being driven when the wall stops them. At 600 degrees a
    // second the robot makes about 293 mm/s and covers the 400 mm to the wall well within the 2 s.
    drive(lSim, kLeft, 60);
    drive(lSim, kRight, 60);
    lSim.wait(2000);
    // The front edge is 100 mm ahead of the axle.
    EXPECT_NEAR(pose().x, 900, 2);
    EXPECT_TRUE(lSim.brick.input(0).pressed);
    // With the axle at 900 the sensor is at 960, 40 mm short of the wall.
    EXPECT_NEAR(lSim.brick.input(3).distance, 4, 0.5);
    const int lHeld = lSim.brick.motor(kLeft).tachoCount;
    EXPECT_EQ(lSim.brick.motor(kLeft).load, 100);
    lSim.wait(1000);
    // The drive command still stands through this second; a free wheel would have turned about 600
    // degrees more.
    EXPECT_NEAR(lSim.brick.motor(kLeft).tachoCount, lHeld, 2) << "a held wheel stalls its motor";
    EXPECT_NEAR(pose().x, 900, 2);

    // Backing off lets go of the wheels and the bumper.
    drive(lSim, kLeft, -60);
    drive(lSim, kRight, -60);
    lSim.wait(500);
    EXPECT_LT(pose().x, 880);
    EXPECT_FALSE(lSim.brick.input(0).pressed);
    EXPECT_EQ(lSim.brick.motor(kLeft).load, 0);
}

TEST_F(RobotWorld, TheUltrasonicConeSeesAsideAndNothingBeyondItsReach) {
    // A post 20 degrees off the axis is outside the cone; at 10 degrees, inside.
    load("mat 6000 6000\nstart 1000 3000 0\n");
    EXPECT_EQ(lSim.brick.input(3).distance, 255) << "nothing within 255 cm";
    const double lSensorX = 1060;
    // Returns a whole world with a 10 mm square post centred 500 mm from the sensor, at the given
    // angle off its axis. Loading it replaces the world before, so only one post stands at a time.
    const auto lPostAt = [&](double vDegrees) {
        const double lX = lSensorX + 500 * std::cos(vDegrees * kPi / 180);
        const double lY = 3000 + 500 * std::sin(vDegrees * kPi / 180);
        return "mat 6000 6000\nblock " + std::to_string(lX - 5) + " " + std::to_string(lY - 5) +
               " " + std::to_string(lX + 5) + " " + std::to_string(lY - 5) + " " +
               std::to_string(lX + 5) + " " + std::to_string(lY + 5) + " " +
               std::to_string(lX - 5) + " " + std::to_string(lY + 5) + "\nstart 1000 3000 0\n";
    };
    load(lPostAt(10));
    // The near side of the post is about 5 mm closer than its centre: 495 mm.
    EXPECT_NEAR(lSim.brick.input(3).distance, 49.5, 1);
    load(lPostAt(-20));
    EXPECT_EQ(lSim.brick.input(3).distance, 255);
}

// The line world's start puts the light sensor on the black line; 100 mm to the side it sees
// the white mat.
TEST_F(RobotWorld, TheLightSensorSeesTheLineUnderItAndTheMatBesideIt) {
    // World commands answer with an empty string when they succeed and with a message when they do
    // not.
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "world line"), "");
    const Sim::InputReading lOver = lSim.brick.input(2);
    EXPECT_EQ(lOver.device, Sim::Device::Light);
    EXPECT_EQ(lOver.reflected, 22);
    EXPECT_LT(lOver.ambient, 15);
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "place 1200 400 0"), "");
    // No brick time passes between placing the robot and reading, so the reading has to follow the
    // new pose at once.
    const Sim::InputReading lBeside = lSim.brick.input(2);
    EXPECT_EQ(lBeside.reflected, 62);
    EXPECT_EQ(lBeside.ambient, 30);
    // Half over the line's edge, half beside it.
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "place 1200 312 0"), "");
    // Strictly between the 22 of black and the 62 of white, so the sensor has to blend the area
    // under it and not sample a single point.
    EXPECT_GT(lSim.brick.input(2).reflected, 30);
    EXPECT_LT(lSim.brick.input(2).reflected, 55);
}

TEST_F(RobotWorld, ZonesAreVisitedInOrderFromTheStart) {
    load("mat 3000 1000\nzone a 0 0 600 1000\nzone b 1000 0 200 1000\nstart 300 500 0\n");
    // 2000 degrees are about 977 mm, which takes the axle from 300 to beyond 1277, right through
    // zone b.
    drive(lSim, kLeft, 75, 2000);
    drive(lSim, kRight, 75, 2000);
    lSim.wait(4000);
    const std::vector<Sim::ZoneVisit> lVisits = lSim.brick.zoneVisits();
    ASSERT_EQ(lVisits.size(), 2U);
    EXPECT_EQ(lVisits[0].zone, "a");
    // The robot starts inside zone a, and that counts as a visit at time 0.
    EXPECT_EQ(lVisits[0].at.count(), 0);
    EXPECT_EQ(lVisits[1].zone, "b");
    EXPECT_GT(lVisits[1].at.count(), 0);
}

TEST_F(RobotWorld, SameCommandsGiveTheSamePath) {
    const auto lRun = [] {
        // Hides the fixture's brick on purpose of a fresh start: both runs begin with new motors
        // and a new clock.
        SimBrick lSim;
        EXPECT_EQ(lSim.brick.loadWorld("arena"), "");
        for (int lLeg = 0; lLeg < 6; ++lLeg) {
            drive(lSim, kLeft, 70);
            // The right wheel gets 70, 50, 30 and then the same again, so the path mixes straight
            // legs with ever tighter curves.
            drive(lSim, kRight, 70 - 20 * (lLeg % 3));
            lSim.wait(1500);
        }
        return lSim.brick.robotPath();
    };
    const std::vector<Sim::PathPoint> lFirst = lRun();
    const std::vector<Sim::PathPoint> lSecond = lRun();
    // Two empty paths would also be equal, so the run must have recorded something. The size check
    // that follows keeps the index inside both paths.
    ASSERT_GT(lFirst.size(), 100U);
    ASSERT_EQ(lFirst.size(), lSecond.size());
    for (std::size_t lIndex = 0; lIndex < lFirst.size(); ++lIndex) {
        EXPECT_EQ(lFirst[lIndex].at, lSecond[lIndex].at);
        // Compared exactly, without a tolerance: a step that depended on real time or chance would
        // show up here.
        EXPECT_EQ(lFirst[lIndex].pose.x, lSecond[lIndex].pose.x);
        EXPECT_EQ(lFirst[lIndex].pose.y, lSecond[lIndex].pose.y);
        EXPECT_EQ(lFirst[lIndex].pose.heading, lSecond[lIndex].pose.heading);
    }
}

TEST_F(RobotWorld, LiftedTheRobotStaysWhileItsWheelsTurn) {
    load("mat 3000 2000\nstart 1000 1000 0\n");
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "world pause"), "");
    drive(lSim, kLeft, 50);
    drive(lSim, kRight, 50);
    lSim.wait(1000);
    EXPECT_GT(lSim.brick.motor(kLeft).tachoCount, 300);
    EXPECT_EQ(pose().x, 1000);
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "world resume"), "");
    lSim.wait(500);
    // The motors were never stopped, so the robot moves off without a new command: 250 degrees in
    // half a second are about 122 mm.
    EXPECT_GT(pose().x, 1100);
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "world reset"), "");
    EXPECT_EQ(pose().x, 1000);
    ASSERT_EQ(lSim.brick.robotPath().size(), 1U);
}

// The hand-set lines keep working on a port the robot has no sensor on, and without a world.
TEST_F(RobotWorld, PortsWithoutARobotSensorKeepTheirHandSetWorld) {
    load("mat 2000 1000\nrobot sensor 3 light 85 0\n");
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "plug 4 ultrasonic"), "");
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "distance 4 42"), "");
    lSim.wait(100);
    // The mat has no walls or blocks, so 42 can only be the value set by hand, and it has
    // outlasted 100 ms of brick time.
    EXPECT_EQ(lSim.brick.input(3).distance, 42);
    lSim.brick.clearWorld();
    EXPECT_FALSE(lSim.brick.robotPose().has_value());
    EXPECT_NE(Sim::applyWorldCommand(lSim.brick, "place 10 10"), "");
}

// A compass reads the heading clockwise from the mat's y axis, a gyro the turn rate clockwise.
TEST_F(RobotWorld, CompassAndGyroFollowTheHeadingAndTheTurn) {
    load("mat 3000 2000\nstart 1000 1000 0\nrobot sensor 2 compass 0 0\nrobot sensor 3 gyro 0 0\n");
    EXPECT_EQ(lSim.brick.input(1).device, Sim::Device::Compass);
    EXPECT_EQ(lSim.brick.input(1).heading, 90) << "facing east";
    ASSERT_EQ(lSim.brick.input(2).model, "gyro");
    EXPECT_EQ(lSim.brick.input(2).sensed.at(0).value, 0);
    // Anticlockwise in place: left back, right forward.
    drive(lSim, kLeft, -40);
    drive(lSim, kRight, 40);
    lSim.wait(500);
    // 400 degrees of wheel are 195.5 mm, which over the track gives 196.5 degrees a second,
    // negative because the gyro counts clockwise as positive.
    const double lRate = -2 * travel(400) / kTrack * 180 / kPi; // 400 degrees a second a wheel
    EXPECT_NEAR(lSim.brick.input(2).sensed.at(0).value, lRate, 10);
    // Turns the anticlockwise heading from the x axis into a compass bearing: 0 gives 90, 100
    // gives 350. The last % 360 is for rounding, as 359.7 rounds to 360 and must read 0.
    const int lCompass = static_cast<int>(std::lround(std::fmod(450 - pose().heading, 360))) % 360;
    EXPECT_EQ(lSim.brick.input(1).heading, lCompass);
}

TEST_F(RobotWorld, AColourSensorNamesTheColourUnderIt) {
    load("mat 2000 1000\narea red 300 0 400 0 400 1000 300 1000\nstart 250 500 0\n"
         "robot sensor 3 color 85 0\n");
    EXPECT_EQ(lSim.brick.input(2).device, Sim::Device::Color);
    // The sensor is 85 mm ahead of the axle, at x 335, inside the red strip from 300 to 400. After
    // the move it is at 685, over the bare white mat.
    EXPECT_EQ(lSim.brick.input(2).color, 5);
    lSim.brick.placeRobot({600, 500, 0});
    EXPECT_EQ(lSim.brick.input(2).color, 6);
}

// A can is pushed ahead, costing the wheels a little; a wall costs them everything.
TEST_F(RobotWorld, TheRobotPushesACan) {
    load("mat 3000 1000\ncan 700 500 40\nstart 500 500 0\n");
    drive(lSim, kLeft, 50);
    drive(lSim, kRight, 50);
    lSim.wait(1500);
    const Sim::WorldLayout lLayout = lSim.brick.worldLayout().value();
    ASSERT_EQ(lLayout.solids.size(), 1U);
    // At 50 % the front edge goes from x 600 to about 940, so a can left standing near 700 would
    // fail this.
    EXPECT_GT(lLayout.solids[0].points[0].x, 900);
    EXPECT_NEAR(lLayout.solids[0].points[0].y, 500, 30);
    EXPECT_LT(lSim.brick.motor(kLeft).load, 50);
}

// A PNG stretched over the mat: its left half black, its right half white.
TEST_F(RobotWorld, AMatFromAPictureIsSeenByTheLightSensor) {
    // A writable array, because mkdtemp replaces the X's in place; lFolder then holds the real
    // name.
    char lFolder[] = "/tmp/ostrel-mat-XXXXXX";
    ASSERT_NE(::mkdtemp(lFolder), nullptr);
    const std::string lPath = std::string(lFolder) + "/half.png";
    const std::vector<std::uint8_t> lPng = Sim::encodePng({0, 0, 0, 255, 255, 255}, 2, 1);
    // The stream is a temporary, closed at the end of this statement, so the picture is fully on
    // disk before the world is loaded.
    std::ofstream(lPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(lPng.data()),
               static_cast<std::streamsize>(lPng.size()));
    EXPECT_EQ(lSim.brick.loadWorldText("mat 1000 500\nimage half.png\nstart 250 250 0\n",
                                       "mat.world", lFolder),
              "");
    EXPECT_EQ(lSim.brick.input(2).reflected, 22);
    lSim.brick.placeRobot({750, 250, 0});
    EXPECT_EQ(lSim.brick.input(2).reflected, 62);
    // rfind from position 0 matches only at the start, so the reason after the colon may be worded
    // freely.
    EXPECT_EQ(lSim.brick.loadWorldText("mat 1000 500\nimage gone.png\n", "mat.world", lFolder)
                  .rfind("mat.world:2: image gone.png: ", 0),
              0U);
    // The file goes first, since rmdir only removes an empty folder.
    std::remove(lPath.c_str());
    ::rmdir(lFolder);
}

struct BadWorld {
    const char* text;
    const char* why;
};

class WorldFile : public testing::TestWithParam<BadWorld> {};

// The whole message is compared, so rewording an error or adding a colour, sensor kind or world
// word means changing the cases below too.
TEST_P(WorldFile, IsRefusedWithTheLineAndWhy) {
    SimBrick lSim;
    EXPECT_EQ(lSim.brick.loadWorldText(GetParam().text, "my.world"), GetParam().why);
    EXPECT_FALSE(lSim.brick.hasWorld()) << "a refused world loads nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, WorldFile,
    testing::Values(
        BadWorld{"mat 1000 1000\n# fine\n\nline pink 20 0 0 10 10\n",
                 "my.world:4: unknown colour 'pink' (black, blue, green, yellow, red, white, "
                 "grey, silver, dark-grey or #RRGGBB)"},
        BadWorld{"mat 1000 1000\nwall 0 0 1200 0\n",
                 "my.world:2: x 1200 is out of range (0 to 1000)"},
        BadWorld{"line black 20 0 0 10 10\nmat 100 100\n",
                 "my.world:2: mat comes before the shapes, walls, zones and start it holds"},
        BadWorld{"zone a 0 0 10 10\nzone a 20 20 10 10\n", "my.world:2: zone 'a' is named twice"},
        BadWorld{"robot sensor 5 light 0 0\n", "my.world:1: input port '5' is not 1-4"},
        BadWorld{"robot left C\n", "my.world:1: both wheels on one output"},
        BadWorld{"robot sensor 1 laser 0 0\n",
                 "my.world:1: sensor kind 'laser' is not touch, light, color, sound, ultrasonic, "
                 "compass or gyro"},
        BadWorld{"area black 0 0 10 10\n", "my.world:1: at least 3 points (x y) are needed"},
        BadWorld{"line black 0 0 0 10 10\n", "my.world:1: width must be more than 0"},
        BadWorld{"image ../secret.png\n",
                 "my.world:1: image '../secret.png' must be a file name in the world file's "
                 "folder"},
        BadWorld{"fly 1 2\n",
                 "my.world:1: unknown word 'fly' (mat, image, line, loop, area, "
                 "circle, oval, wall, block, can, zone, start, ambient, sound, robot)"},
        BadWorld{"start 10 nan 0\n", "my.world:1: y 'nan' is not a number"}));

TEST(BuiltInWorlds, EveryOneLoads) {
    for (const std::string& lName : Sim::builtInWorlds()) {
        SimBrick lSim;
        // EXPECT, not ASSERT, so one broken world does not hide the others; the name in the
        // message tells which it was.
        EXPECT_EQ(lSim.brick.loadWorld(lName), "") << lName;
        EXPECT_FALSE(lSim.brick.worldPng(400, true).empty()) << lName;
    }
}

} // namespace
