#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Web {

/// One output port as the page shows it.
struct MotorView {
    int power = 0;
    std::uint8_t runState = 0;
    std::int32_t tachoCount = 0;
    std::int32_t blockTachoCount = 0;
    std::int32_t rotationCount = 0;
    double speed = 0; ///< Degrees per second.
};

/// What a virtual brick's device sees; only a virtual brick has a world to show.
struct WorldView {
    std::string device; ///< "touch", "light", ... or "" when nothing is plugged in.
    bool pressed = false;
    int reflected = 0;
    int ambient = 0;
    int sound = 0;
    int color = 0; ///< 1 black ... 6 white.
    int intensity = 0;
    double distance = 0; ///< Centimetres.
    // The HiTechnic sensors' world.
    int heading = 0;                   ///< Degrees clockwise from magnetic north.
    std::array<int, 3> acceleration{}; ///< x, y, z in 1/200 g.
    int infraredDirection = 0;         ///< 0 none, 1 (far left) to 9 (far right).
    int infraredStrength = 0;
    std::array<int, 3> rgb{};
    /// What a sensor of the virtual brick's catalogue senses, one quantity each.
    struct Sensed {
        std::string word; ///< The world line that sets it.
        double value = 0;
        double low = 0;
        double high = 0;
        std::string unit;
    };
    std::vector<Sensed> sensed;
    std::vector<std::string> heard; ///< What such a sensor was told that the world sees.
};

/// One input port as the page shows it: its set-up and its reading.
struct InputView {
    std::uint8_t type = 0;
    std::uint8_t mode = 0;
    bool valid = false;
    std::uint16_t raw = 0;
    std::uint16_t normalized = 0;
    std::int16_t scaled = 0;
    bool hasWorld = false;
    WorldView world;
};

/// The tone the brick is playing, if any.
struct SoundView {
    bool playing = false;
    int frequency = 0;
    int durationMs = 0;
};

/// The program the brick runs, or how the last one ended.
struct ProgramView {
    std::string running; ///< The running program's file name; empty when none runs.
    std::string last;    ///< Otherwise the last program's, if the brick knows it.
    std::string ended;   ///< How that one ended: "ended", "stopped" or "failed".
    std::string reason;  ///< A failure in words.
};

/// The brick's 100 x 64 screen: 800 bytes as the display holds them (8 pages of 100 columns,
/// bit 0 at the top); empty when it could not be read.
using ScreenView = std::vector<std::uint8_t>;

/// The robot's world of a virtual brick, seen from above: mm on the mat, x right, y up.
struct MatView {
    bool loaded = false; ///< False: no world; only `worlds` means something.
    std::string name;
    double width = 0;
    double height = 0;
    /// Changes when another world is loaded: the page then fetches the mat's picture anew.
    std::uint32_t revision = 0;
    bool lifted = false;
    struct Zone {
        std::string name;
        double x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Zone> zones;
    struct Solid {
        std::string kind; ///< "wall", "block" or "can".
        std::vector<std::array<double, 2>> points;
        double radius = 0;
    };
    std::vector<Solid> solids;
    std::array<double, 3> pose{}; ///< x, y, heading (degrees anticlockwise from x).
    std::vector<std::array<double, 2>> footprint;
    struct Sensor {
        int port = 0; ///< 1-4.
        std::string kind;
        std::array<double, 2> at{};
        std::array<double, 2> sees{};
        std::string reading;
    };
    std::vector<Sensor> sensors;
    std::vector<std::array<double, 2>> trail; ///< The latest stretch of the path, oldest first.
    std::vector<std::string> worlds;          ///< The built-in worlds one may load.
};

/// Everything the live page shows about a brick at one moment. A new panel adds its part here
/// and to toJson(), and a renderer of the same name to web/app.js.
struct BrickView {
    /// False when the brick could not be read; `problem` then says why.
    bool reachable = true;
    std::string problem;
    std::string link; ///< Where the brick is: "virtual brick", "usb://", ...
    std::string name;
    /// The brick's clock when its ports were read, in ms since it was switched on; the page's
    /// charts run on it. -1 when the brick did not tell.
    long long brickMs = -1;
    int batteryMillivolts = -1;
    /// The brick's settings: volume 0-4 and sleep time-out in ms (0: never); -1 when the brick
    /// did not tell (a firmware before 1.28).
    int volume = -1;
    long long sleepLimitMs = -1;
    std::array<MotorView, 3> motors{};
    std::array<InputView, 4> inputs{};
    SoundView sound;
    ProgramView program;
    ScreenView screen;
    /// The sensors a virtual brick's world can plug in besides its own list, by name.
    std::vector<std::string> sensorModels;
    /// A virtual brick's robot world; none for a real brick.
    bool hasMat = false;
    MatView mat;
};

/// The view as one line of JSON, as the page's event stream carries it.
std::string toJson(const BrickView& vView, bool vWorldEditable);

} // namespace Web
