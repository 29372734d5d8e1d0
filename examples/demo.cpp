// A small robot on the built-in virtual brick: wheels on outputs B and C, a touch sensor on
// input 1 and an ultrasonic sensor on input 4 looking ahead. It says who it is, beeps, drives
// towards a wall until the wall is closer than 20 cm (or the bumper is hit), backs off, turns
// away and stops. The simulated world moves the wall as the wheels turn.
#include "demo_robot.h"

#include <ostrel/ostrel.h>
#include <ostrel/sim/in_process_link.h>

#include <iostream>
#include <memory>

int main() {
    auto lWorld = std::make_shared<Sim::VirtualBrick>();
    const std::string lWhy = Demo::setUpWorld(*lWorld);
    if (!lWhy.empty()) {
        std::cerr << "world: " << lWhy << "\n";
        return 1;
    }
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openLink(Sim::makeLink(lWorld))) {
        std::cerr << "cannot open the virtual brick: " << lCommunication->lastOutcome().message
                  << "\n";
        return 1;
    }
    Ostrel::Block lBrick(lCommunication);
    const bool lSaw =
        Demo::runRobot(lBrick, [](const std::string& vLine) { std::cout << vLine << "\n"; });
    lBrick.disconnect();
    if (!lSaw) {
        std::cerr << "the ultrasonic sensor on port 4 does not answer; not driving\n";
        return 1;
    }
    return 0;
}
