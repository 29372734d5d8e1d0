#pragma once

#include "robot_world.h"

#include <cstdint>
#include <vector>

namespace Sim {

/// A PNG of the world seen from above, its longer side at most `vLongest` pixels: the mat, the
/// zones outlined, walls, blocks and cans, and with `vWithPath` the robot's path and the robot.
std::vector<std::uint8_t> drawWorld(const RobotWorld& vWorld, int vLongest, bool vWithPath);

} // namespace Sim
