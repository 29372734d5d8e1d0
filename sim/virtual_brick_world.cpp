// The virtual brick's side of the robot's world: loading one, and what can be seen of it.
#include <ostrel/sim/virtual_brick.h>

#include "brick_at_now.h"
#include "world/robot_world.h"
#include "world/world_picture.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace Sim {
namespace {

// The device each kind of the robot's sensors plugs in as.
bool plugSensor(VirtualBrick& vBrick, const RobotSensor& vSensor) {
    // No case falls to a default, so a kind outside this list plugs nothing and gives false.
    switch (vSensor.kind) {
    case WorldSensorKind::Touch: return vBrick.plug(vSensor.port, Device::Touch);
    case WorldSensorKind::Light: return vBrick.plug(vSensor.port, Device::Light);
    case WorldSensorKind::Color: return vBrick.plug(vSensor.port, Device::Color);
    case WorldSensorKind::Sound: return vBrick.plug(vSensor.port, Device::Sound);
    case WorldSensorKind::Ultrasonic: return vBrick.plug(vSensor.port, Device::Ultrasonic);
    case WorldSensorKind::Compass: return vBrick.plug(vSensor.port, Device::Compass);
    case WorldSensorKind::Gyro: return vBrick.plug(vSensor.port, "gyro");
    }
    return false;
}

// A world can be loaded after the motors have already turned, so a new RobotWorld is given these
// rather than zeros. They stand in the order of vState.motors.
std::array<double, 3> motorPositions(const BrickState& vState) {
    return {vState.motors[0].position(), vState.motors[1].position(), vState.motors[2].position()};
}

// "worlds/maze.txt" gives "worlds", and a bare "maze.txt" gives an empty string.
std::string directoryOf(const std::string& vPath) {
    const std::size_t lSlash = vPath.find_last_of('/');
    return lSlash == std::string::npos ? std::string() : vPath.substr(0, lSlash);
}

} // namespace

// Returns an empty string on success and the reason otherwise. Built-in names are tried first, so
// a file that shares its name with a built-in world is reached only by a path that differs, such
// as "./name".
std::string VirtualBrick::loadWorld(const std::string& vNameOrPath) {
    const std::string lBuiltIn = builtInWorldText(vNameOrPath);
    if (!lBuiltIn.empty()) {
        return loadWorldText(lBuiltIn, vNameOrPath);
    }
    std::ifstream lFile(vNameOrPath);
    if (!lFile) {
        return "no built-in world '" + vNameOrPath + "' and no world file of that name";
    }
    std::ostringstream lText;
    lText << lFile.rdbuf();
    return loadWorldText(lText.str(), vNameOrPath, directoryOf(vNameOrPath));
}

// The text is parsed before anything on the brick changes: when it does not parse, the reason
// comes back and the world loaded before stays in place with its sensors.
std::string VirtualBrick::loadWorldText(const std::string& vText, const std::string& vSource,
                                        const std::string& vDirectory) {
    std::string lWhy;
    std::optional<WorldMap> lMap = parseWorld(vText, vSource, vDirectory, lWhy);
    if (!lMap) {
        return lWhy;
    }
    // The old world has to let go of the motors before the new one is built. This goes through
    // atNow on its own, as a step before the one below rather than inside it.
    clearWorld();
    for (const RobotSensor& lSensor : lMap->robot.sensors) {
        plugSensor(*this, lSensor);
    }
    // The world is built from the motor positions and the time of one and the same moment. Sensing
    // right after that brings the inputs in line with the new world before anyone reads them.
    atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        vState.world = std::make_unique<RobotWorld>(std::move(*lMap), motorPositions(vState), vNow);
        // worldLayout hands this count out as its revision.
        ++vState.worldLoads;
        vState.world->sense(vState.inputs, vNow);
        return true;
    });
    return "";
}

// Does nothing when there is no world. Otherwise release comes before reset, because it needs the
// world still alive to give the motors back.
void VirtualBrick::clearWorld() {
    atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        if (vState.world) {
            vState.world->release(vState.motors);
            vState.world.reset();
        }
        return true;
    });
}

// Looks only at whether the pointer is set, so the lock is enough and the clock is not consulted.
bool VirtualBrick::hasWorld() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->world != nullptr;
}

std::optional<RobotPose> VirtualBrick::robotPose() const {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        return vState.world ? std::optional<RobotPose>(vState.world->pose()) : std::nullopt;
    });
}

bool VirtualBrick::placeRobot(const RobotPose& vPose) {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        // The ranges are tested as negated "inside" checks so that NaN is refused too: with x NaN,
        // x >= 0 is false and its negation refuses the pose. The edges themselves, 0 and the full
        // width or height, are accepted.
        if (!vState.world || !(vPose.x >= 0 && vPose.x <= vState.world->map().width) ||
            !(vPose.y >= 0 && vPose.y <= vState.world->map().height) ||
            !std::isfinite(vPose.heading)) {
            return false;
        }
        vState.world->place(vPose, vNow);
        // The inputs still hold what was sensed at the old place until this runs.
        vState.world->sense(vState.inputs, vNow);
        return true;
    });
}

bool VirtualBrick::resetWorld() {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        if (!vState.world) {
            return false;
        }
        vState.world->reset(vNow);
        vState.world->sense(vState.inputs, vNow);
        return true;
    });
}

bool VirtualBrick::liftRobot(bool vLifted) {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        if (!vState.world) {
            return false;
        }
        vState.world->setLifted(vLifted);
        return true;
    });
}

std::vector<ZoneVisit> VirtualBrick::zoneVisits() const {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        return vState.world ? vState.world->visits() : std::vector<ZoneVisit>();
    });
}

std::vector<PathPoint> VirtualBrick::robotPath(std::size_t vLatest) const {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        if (!vState.world) {
            return std::vector<PathPoint>();
        }
        const std::vector<PathPoint>& lPath = vState.world->path();
        // With 10 points and vLatest 3 the copy starts at 7; with vLatest 20 it starts at 0 and
        // takes the whole path. The comparison comes first because the unsigned subtraction would
        // wrap.
        const std::size_t lFrom = lPath.size() > vLatest ? lPath.size() - vLatest : 0;
        return std::vector<PathPoint>(lPath.begin() + static_cast<std::ptrdiff_t>(lFrom),
                                      lPath.end());
    });
}

std::optional<WorldLayout> VirtualBrick::worldLayout() const {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        if (!vState.world) {
            return std::optional<WorldLayout>();
        }
        WorldLayout lLayout = vState.world->layout();
        // Lets a caller that keeps a layout notice that another world has been loaded since, even
        // one with an equal layout.
        lLayout.revision = vState.worldLoads;
        return std::optional<WorldLayout>(std::move(lLayout));
    });
}

std::vector<std::uint8_t> VirtualBrick::worldPng(int vLongest, bool vWithPath) const {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        if (!vState.world || vLongest < 1) {
            return std::vector<std::uint8_t>();
        }
        return drawWorld(*vState.world, vLongest, vWithPath);
    });
}

} // namespace Sim
