// A virtual brick built without Box2D has no robot world: loading one says so, and the rest
// answers as for a brick without a world.
#include <ostrel/sim/virtual_brick.h>

#include "firmware/brick_state.h"
#include "world/robot_world.h"

namespace Sim {

struct RobotWorld::Parts {};

RobotWorld::~RobotWorld() = default;

void RobotWorld::step(std::array<MotorModel, 3>&, std::array<InputPort, 4>&,
                      std::chrono::microseconds) {}

std::string VirtualBrick::loadWorld(const std::string&) {
    return "this ostrel was built without the robot world (it needs Box2D)";
}

std::string VirtualBrick::loadWorldText(const std::string& vText, const std::string&,
                                        const std::string&) {
    return loadWorld(vText);
}

void VirtualBrick::clearWorld() {}
bool VirtualBrick::hasWorld() const { return false; }
std::optional<RobotPose> VirtualBrick::robotPose() const { return std::nullopt; }
bool VirtualBrick::placeRobot(const RobotPose&) { return false; }
bool VirtualBrick::resetWorld() { return false; }
bool VirtualBrick::liftRobot(bool) { return false; }
std::vector<ZoneVisit> VirtualBrick::zoneVisits() const { return {}; }
std::vector<PathPoint> VirtualBrick::robotPath(std::size_t) const { return {}; }
std::optional<WorldLayout> VirtualBrick::worldLayout() const { return std::nullopt; }
std::vector<std::uint8_t> VirtualBrick::worldPng(int, bool) const { return {}; }

} // namespace Sim
