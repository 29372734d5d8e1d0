// A small robot on the built-in virtual brick: wheels on outputs A and B, a touch sensor on
// input 1 and an ultrasonic sensor on input 4 looking ahead. It says who it is, beeps, drives
// towards a wall until the wall is closer than 20 cm (or the bumper is hit), backs off, turns
// away and stops. The simulated world moves the wall as the wheels turn.
#include <ostrel/motor.h>
#include <ostrel/ostrel.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace {

constexpr int kLeftWheel = 0;  // output A
constexpr int kRightWheel = 1; // output B
constexpr int kBumper = 0;     // input 1
constexpr int kEyes = 3;       // input 4
constexpr int kStopDistance = 20;
constexpr auto kDriveTimeLimit = std::chrono::seconds(15);

void pause(int vMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(vMilliseconds));
}

bool setUpWorld(Sim::VirtualBrick& vBrick) {
    for (const char* lLine : {"name ROVER", "battery 7.9", "plug 1 touch", "plug 4 ultrasonic",
                              "distance 4 60", "approach 4 A 20"}) {
        const std::string lWhy = Sim::applyWorldCommand(vBrick, lLine);
        if (!lWhy.empty()) {
            std::cerr << "world: " << lLine << ": " << lWhy << "\n";
            return false;
        }
    }
    return true;
}

// Waits until both wheels have stopped turning, reporting where they are. A regulated move
// starts at the brick's next regulation tick, up to 100 ms after the command.
void waitUntilStill(Ostrel::Motor& vLeft, Ostrel::Motor& vRight) {
    pause(200);
    int lLeft = vLeft.getRotationCount();
    int lRight = vRight.getRotationCount();
    for (int lCheck = 0; lCheck < 50; ++lCheck) {
        pause(100);
        const int lNextLeft = vLeft.getRotationCount();
        const int lNextRight = vRight.getRotationCount();
        if (lNextLeft == lLeft && lNextRight == lRight) {
            break;
        }
        lLeft = lNextLeft;
        lRight = lNextRight;
    }
    std::cout << "  wheels at A " << lLeft << " deg, B " << lRight << " deg\n";
}

} // namespace

int main() {
    auto lWorld = std::make_shared<Sim::VirtualBrick>();
    if (!setUpWorld(*lWorld)) {
        return 1;
    }
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openLink(Sim::makeLink(lWorld))) {
        std::cerr << "cannot open the virtual brick: " << lCommunication->lastOutcome().message
                  << "\n";
        return 1;
    }
    Ostrel::Block lBrick(lCommunication);

    std::string lName;
    lBrick.getName(lName);
    std::cout << "brick " << lName << ", battery " << lBrick.getBatteryLevel() << " mV\n";
    lBrick.playTone(880, 200);

    auto lLeft = std::make_shared<Ostrel::Motor>();
    auto lRight = std::make_shared<Ostrel::Motor>();
    auto lBumper = std::make_shared<Ostrel::Sensor>();
    auto lEyes = std::make_shared<Ostrel::Sensor>();
    lBumper->setSensorType(Ostrel::SensorType::kTouch);
    lEyes->setSensorType(Ostrel::SensorType::kUltrasonic);
    lBrick.setMotor(lLeft, kLeftWheel);
    lBrick.setMotor(lRight, kRightWheel);
    lBrick.setSensor(lBumper, kBumper);
    lBrick.setSensor(lEyes, kEyes);
    lEyes->enableSonar();
    lLeft->resetRotationCount();
    lRight->resetRotationCount();

    std::cout << "driving forward\n";
    lLeft->moveForward(50);
    lRight->moveForward(50);
    const auto lGiveUp = std::chrono::steady_clock::now() + kDriveTimeLimit;
    for (;;) {
        pause(200);
        const int lDistance = lEyes->getValue();
        const int lPressed = lBumper->getValue();
        std::cout << "  A " << lLeft->getRotationCount() << " deg, distance " << lDistance
                  << " cm, bumper " << (lPressed == 1 ? "pressed" : "free") << "\n";
        if ((lDistance >= 0 && lDistance < kStopDistance) || lPressed == 1) {
            std::cout << (lPressed == 1 ? "bumped into something\n" : "obstacle ahead\n");
            break;
        }
        if (std::chrono::steady_clock::now() > lGiveUp) {
            std::cout << "no obstacle found\n";
            break;
        }
    }
    lLeft->setBrake(true);
    lRight->setBrake(true);
    waitUntilStill(*lLeft, *lRight);

    std::cout << "backing off 360 deg\n";
    lLeft->moveBackwardDegrees(50, 360);
    lRight->moveBackwardDegrees(50, 360);
    waitUntilStill(*lLeft, *lRight);

    std::cout << "turning right\n";
    lLeft->moveForwardDegrees(40, 180);
    lRight->moveBackwardDegrees(40, 180);
    waitUntilStill(*lLeft, *lRight);
    std::cout << "  distance now " << lEyes->getValue() << " cm\n";

    lLeft->stop();
    lRight->stop();
    lEyes->disableSonar();
    lBrick.playTone(440, 100);
    std::cout << "stopped\n";
    lBrick.disconnect();
    return 0;
}
