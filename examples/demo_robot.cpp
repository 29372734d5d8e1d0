/*
 * Runs a scripted drive on a brick and can prepare a simulated one for it. setUpWorld feeds text
 * commands to a virtual brick, so that runRobot finds devices on the ports it uses. runRobot
 * attaches motors and sensors, proves the distance sensor answers, then polls it while driving and
 * ends with two measured moves, each followed by waitUntilStill. All waiting goes through one
 * pause function, whose false result ends the run at that point.
 */
#include "demo_robot.h"

#include <ostrel/motor.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/world_command.h>

#include <chrono>
#include <memory>
#include <thread>

namespace Demo {
namespace {

// As DriveBase and `ostrel drive` take them by default.
constexpr int kLeftWheel = 1;  // output B
constexpr int kRightWheel = 2; // output C
constexpr int kBumper = 0;     // input 1
constexpr int kEyes = 3;       // input 4
constexpr int kStopDistance = 20;
constexpr auto kDriveTimeLimit = std::chrono::seconds(15);
constexpr int kSightTries = 3;

using Pause = std::function<bool(std::chrono::milliseconds)>;

// Waits until both wheels have stopped turning, reporting where they are; false when the
// pause was cut short. A regulated move starts at the brick's next regulation tick, up to
// 100 ms after the command.
bool waitUntilStill(Ostrel::Motor& vLeft, Ostrel::Motor& vRight,
                    const std::function<void(const std::string&)>& vSay, const Pause& vPause) {
    // Outlasts the 100 ms start delay; with a shorter wait, two equal counts could mean the move
    // has not begun yet.
    if (!vPause(std::chrono::milliseconds(200))) {
        return false;
    }
    int lLeft = vLeft.getRotationCount();
    int lRight = vRight.getRotationCount();
    // Bounded so that wheels that keep turning cannot hold the run: after 50 checks, about 5 s, it
    // reports the last counts and still returns true.
    for (int lCheck = 0; lCheck < 50; ++lCheck) {
        if (!vPause(std::chrono::milliseconds(100))) {
            return false;
        }
        const int lNextLeft = vLeft.getRotationCount();
        const int lNextRight = vRight.getRotationCount();
        if (lNextLeft == lLeft && lNextRight == lRight) {
            break;
        }
        lLeft = lNextLeft;
        lRight = lNextRight;
    }
    vSay("  wheels at B " + std::to_string(lLeft) + " deg, C " + std::to_string(lRight) + " deg");
    return true;
}

} // namespace

std::string setUpWorld(Sim::VirtualBrick& vBrick) {
    // Ports here count from 1, so 1 and 4 are kBumper 0 and kEyes 3. Starting at 60 cm and losing
    // 1 cm per 20 degrees, the distance reads 19, the first value under kStopDistance, after about
    // 41 * 20 = 820 degrees.
    for (const char* lLine : {"name ROVER", "battery 7.9", "plug 1 touch", "plug 4 ultrasonic",
                              "distance 4 60", "approach 4 B 20"}) {
        const std::string lWhy = Sim::applyWorldCommand(vBrick, lLine);
        if (!lWhy.empty()) {
            // Stops at the first refused line; the lines before it stay applied.
            return std::string(lLine) + ": " + lWhy;
        }
    }
    return {};
}

bool runRobot(Ostrel::Block& vBrick, const std::function<void(const std::string&)>& vSay,
              const Pause& vPause) {
    // Calling an empty std::function throws, so a missing pause becomes a plain sleep that never
    // cuts the run short.
    const Pause lPause = vPause ? vPause : [](std::chrono::milliseconds vTime) {
        std::this_thread::sleep_for(vTime);
        return true;
    };
    std::string lName;
    vBrick.getName(lName);
    vSay("brick " + lName + ", battery " + std::to_string(vBrick.getBatteryLevel()) + " mV");
    vBrick.playTone(880, 200);

    auto lLeft = std::make_shared<Ostrel::Motor>();
    auto lRight = std::make_shared<Ostrel::Motor>();
    auto lBumper = std::make_shared<Ostrel::Sensor>();
    auto lEyes = std::make_shared<Ostrel::Sensor>();
    lBumper->setSensorType(Ostrel::SensorType::kTouch);
    lEyes->setSensorType(Ostrel::SensorType::kUltrasonic);
    vBrick.setMotor(lLeft, kLeftWheel);
    vBrick.setMotor(lRight, kRightWheel);
    vBrick.setSensor(lBumper, kBumper);
    vBrick.setSensor(lEyes, kEyes);
    lEyes->enableSonar();
    lLeft->resetRotationCount();
    lRight->resetRotationCount();
    // Driving blind towards a wall is worse than not driving.
    int lFirstDistance = -1;
    for (int lTry = 0; lTry < kSightTries && lFirstDistance < 0; ++lTry) {
        if (!lPause(std::chrono::milliseconds(100))) {
            // A cut-short run also returns true; false is kept for a sensor without a reading.
            return true;
        }
        lFirstDistance = lEyes->getValue();
    }
    if (lFirstDistance < 0) {
        return false;
    }

    vSay("driving forward");
    lLeft->moveForward(50);
    lRight->moveForward(50);
    const auto lGiveUp = std::chrono::steady_clock::now() + kDriveTimeLimit;
    for (;;) {
        if (!lPause(std::chrono::milliseconds(200))) {
            return true;
        }
        const int lDistance = lEyes->getValue();
        const int lPressed = lBumper->getValue();
        vSay("  B " + std::to_string(lLeft->getRotationCount()) + " deg, distance " +
             std::to_string(lDistance) + " cm, bumper " + (lPressed == 1 ? "pressed" : "free"));
        // A negative distance is no reading and must not pass for a near wall; the bumper counts
        // regardless.
        if ((lDistance >= 0 && lDistance < kStopDistance) || lPressed == 1) {
            vSay(lPressed == 1 ? "bumped into something" : "obstacle ahead");
            break;
        }
        // Checked once per round, so the drive can overrun the limit by about one pause.
        if (std::chrono::steady_clock::now() > lGiveUp) {
            vSay("no obstacle found");
            break;
        }
    }
    lLeft->setBrake(true);
    lRight->setBrake(true);
    if (!waitUntilStill(*lLeft, *lRight, vSay, lPause)) {
        return true;
    }

    vSay("backing off 360 deg");
    lLeft->moveBackwardDegrees(50, 360);
    lRight->moveBackwardDegrees(50, 360);
    if (!waitUntilStill(*lLeft, *lRight, vSay, lPause)) {
        return true;
    }

    vSay("turning right");
    // Opposite directions at equal speed and angle turn the robot on the spot.
    lLeft->moveForwardDegrees(40, 180);
    lRight->moveBackwardDegrees(40, 180);
    if (!waitUntilStill(*lLeft, *lRight, vSay, lPause)) {
        return true;
    }
    vSay("  distance now " + std::to_string(lEyes->getValue()) + " cm");

    lLeft->stop();
    lRight->stop();
    lEyes->disableSonar();
    vBrick.playTone(440, 100);
    vSay("stopped");
    return true;
}

} // namespace Demo
