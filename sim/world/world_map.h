#pragma once

#include <ostrel/sim/world.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

/// A colour as 8-bit red, green and blue.
using Rgb = std::array<std::uint8_t, 3>;

/// A stroke or a filled shape painted on the mat.
struct MatShape {
    enum class Kind { Line, Loop, Area, Circle, Oval };
    Kind kind = Kind::Line;
    Rgb colour{0, 0, 0};
    double width = 0;             ///< A line's; 0 fills a circle or oval.
    std::vector<MatPoint> points; ///< Line, loop and area corners; a circle's or oval's centre.
    double radiusX = 0;           ///< A circle's radius, an oval's half width.
    double radiusY = 0;           ///< An oval's half height.
};

/// What a sensor on the robot is.
enum class WorldSensorKind { Touch, Light, Color, Sound, Ultrasonic, Compass, Gyro };

/// A sensor on the robot: its input port (0-3), and its mount in the robot's frame (mm, x
/// ahead of the axle's middle, y to the left; degrees anticlockwise from straight ahead).
struct RobotSensor {
    int port = 0;
    WorldSensorKind kind = WorldSensorKind::Touch;
    double x = 0;
    double y = 0;
    double angle = 0;
};

/// One driven wheel: the output that turns it and the wheel degrees per motor degree (negative
/// when the motor is mounted the other way round).
struct RobotWheel {
    int output = 0;
    double gearing = 1;
};

/// The robot: a rectangle around its axle, two wheels and its sensors.
struct RobotSpec {
    double front = 100; ///< mm from the axle to the front edge (the bumper).
    double rear = 50;   ///< mm from the axle to the back.
    double width = 130;
    double wheelDiameter = 56;
    double track = 114; ///< Between the wheels' middles, as a pilot takes it by default.
    RobotWheel left{1, 1};
    RobotWheel right{2, 1};
    std::vector<RobotSensor> sensors;
};

/// A world as its file describes it.
struct WorldMap {
    std::string name;
    double width = 2000;
    double height = 1500;
    Rgb background{255, 255, 255};
    std::vector<MatShape> shapes;
    /// A PNG stretched over the mat before the shapes are painted: its RGBA rows, top first.
    std::vector<std::uint8_t> image;
    int imageWidth = 0;
    int imageHeight = 0;
    std::vector<WorldSolid> solids;
    std::vector<WorldZone> zones;
    RobotPose start{250, 250, 0};
    RobotSpec robot;
    int ambientLight = 30; ///< Percent a light sensor reads over white with its lamp off.
    int soundLevel = 0;    ///< Percent the sound sensor hears.
};

/// The robot built from the base set: wheels on B (left) and C (right), a touch bumper on 1,
/// sound on 2, a light sensor at the front looking down on 3, an ultrasonic sensor looking
/// ahead on 4.
RobotSpec defaultRobot();

/// Reads a world file's text. `vSource` names it in messages ("maze.world"); `vDirectory` is
/// where an `image` line's file is looked for. On a refusal, `vWhy` is "SOURCE:LINE: why".
std::optional<WorldMap> parseWorld(const std::string& vText, const std::string& vSource,
                                   const std::string& vDirectory, std::string& vWhy);

/// The text of a built-in world, or "" when there is none of that name.
std::string builtInWorldText(const std::string& vName);

/// The named colours a world file takes, and the colour sensor's number for a colour (1 black
/// ... 6 white) as the nearest of its six.
std::optional<Rgb> namedColour(const std::string& vName);
int colourNumber(const Rgb& vColour);

} // namespace Sim
