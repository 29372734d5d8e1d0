#pragma once

#include <ostrel/export.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

/// Millimetres on the mat, x to the right, y up; (0, 0) is the mat's lower left corner.
struct MatPoint {
    double x = 0;
    double y = 0;
};

/// Where the robot stands: the middle of its wheels' axle on the mat, and the way it faces in
/// degrees anticlockwise from the mat's x axis (0 east, 90 north), in [0, 360).
struct RobotPose {
    double x = 0;
    double y = 0;
    double heading = 0;
};

/// The robot's centre coming into a named zone, at brick time `at`.
struct ZoneVisit {
    std::string zone;
    std::chrono::milliseconds at{0};
};

/// One point of the robot's path.
struct PathPoint {
    std::chrono::milliseconds at{0};
    RobotPose pose;
};

/// A named rectangle of the mat.
struct WorldZone {
    std::string name;
    MatPoint low;  ///< Lower left corner.
    MatPoint high; ///< Upper right corner.
};

/// Something solid: a wall (an open line of segments), a fixed block (a closed outline) or a
/// can the robot can push (a circle).
struct WorldSolid {
    enum class Kind { Wall, Block, Can };
    Kind kind = Kind::Wall;
    std::vector<MatPoint> points; ///< A wall's or block's corners; a can's centre.
    double radius = 0;            ///< A can's.
};

/// One sensor of the robot as the world sees it now: where it sits and looks, and what it
/// senses there.
struct WorldSensor {
    int port = 0;     ///< 0-3.
    std::string kind; ///< "touch", "light", "color", "sound", "ultrasonic", "compass", "gyro".
    MatPoint at;      ///< Its mount on the mat.
    double heading = 0;
    MatPoint sees;       ///< Where it looks: the spot under a light sensor, an echo's end.
    std::string reading; ///< What it senses, in words: "54 %", "31 cm", "pressed".
};

/// Everything a picture of the world needs at one moment.
struct WorldLayout {
    std::string name;
    double width = 0; ///< The mat's size in mm.
    double height = 0;
    std::vector<WorldZone> zones;
    std::vector<WorldSolid> solids;
    std::vector<MatPoint> footprint; ///< The robot's outline on the mat.
    RobotPose pose;
    std::vector<WorldSensor> sensors;
    bool lifted = false; ///< Paused: the wheels turn without moving the robot.
    /// Changes whenever the mat does (another world was loaded), so that a picture of the mat
    /// can be kept until then.
    std::uint32_t revision = 0;
};

/// The names of the worlds built into the library: "line", "arena", "maze", "sumo", "square".
OSTREL_API std::vector<std::string> builtInWorlds();

} // namespace Sim
