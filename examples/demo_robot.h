#pragma once

#include <ostrel/block.h>
#include <ostrel/sim/virtual_brick.h>

#include <chrono>
#include <functional>
#include <string>

// The demo robot: wheels on outputs A and B, a touch sensor on input 1 and an ultrasonic
// sensor on input 4 looking ahead. Shared by the demo program and `ostrel demo`.
namespace Demo {

/// Builds the demo's world on a virtual brick: the robot 60 cm from a wall that comes 1 cm
/// closer for every 20 degrees wheel A turns. Returns "" when done, otherwise why not.
std::string setUpWorld(Sim::VirtualBrick& vBrick);

/// Drives the robot on a connected brick: says who the brick is, beeps, drives towards a wall
/// until it is closer than 20 cm (or the bumper is hit, or 15 s have passed), backs off, turns
/// away and stops. Tells each step to `vSay`, one line at a time. Why an exchange failed can
/// be asked of the brick's transport afterwards. Waits with `vPause` when given: when it
/// returns false the robot stops driving at once and leaves its motors as they are, for the
/// caller to stop. Returns false, without driving, when the ultrasonic sensor gives no
/// reading.
bool runRobot(Ostrel::Block& vBrick, const std::function<void(const std::string&)>& vSay,
              const std::function<bool(std::chrono::milliseconds)>& vPause = {});

} // namespace Demo
