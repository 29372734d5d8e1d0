/*
 * Builds a WorldMap from the text of a world description and refuses the whole text at the first
 * bad line. parseWorld feeds the lines to one WorldReader, which chooses a handler by the first
 * word and pulls the other words through a LineReader that keeps the first complaint. Lists such
 * as shapes, solids and zones grow only after a line has passed, while plain settings are written
 * at once, which does no harm because a refused text yields no map. Order matters: points are
 * checked against the mat's size as it stands, so `mat` has to come before what lies on it. The
 * colour table serves both the reader and the two lookups at the end.
 */
#include "world_map.h"

#include "line_words.h"
#include "mat_raster.h"

#include <cmath>
#include <set>
#include <sstream>

namespace Sim {
namespace {

// A colour word and its red, green and blue parts.
struct NamedColour {
    const char* name;
    Rgb colour;
};
// The colour sensor's six, and greys; what a light sensor reads of each follows from its
// brightness (see mat_raster.h).
constexpr NamedColour kColours[] = {
    {"black", {0, 0, 0}},        {"blue", {0, 60, 200}},     {"green", {0, 160, 60}},
    {"yellow", {250, 220, 0}},   {"red", {210, 20, 20}},     {"white", {255, 255, 255}},
    {"grey", {128, 128, 128}},   {"gray", {128, 128, 128}},  {"silver", {192, 192, 192}},
    {"dark-grey", {64, 64, 64}}, {"dark-gray", {64, 64, 64}}};
// The colour sensor's numbers, in the order of kColours' first six.
constexpr int kSensorColours = 6;

// Bounds each side of the mat and, through length(), the other lengths of a world file as well,
// such as line widths, radii and wheel sizes.
constexpr double kLargestMat = 20000; // mm a side

// Returns -1 for a character that is no hex digit; colour() relies on the sign to notice it.
int hexDigit(char vChar) {
    if (vChar >= '0' && vChar <= '9') {
        return vChar - '0';
    }
    if (vChar >= 'a' && vChar <= 'f') {
        return vChar - 'a' + 10;
    }
    if (vChar >= 'A' && vChar <= 'F') {
        return vChar - 'A' + 10;
    }
    return -1;
}

// One line's words, read one after another; the first complaint is kept.
class LineReader {
public:
    // The map is held by reference, so it must outlive the reader, and point() sees the size that
    // an earlier `mat` line has set.
    LineReader(std::vector<std::string> vWords, const WorldMap& vMap)
        : lWords(std::move(vWords)), lMap(vMap) {}

    // Counts the words not yet taken. word() does not move past the end, so the subtraction cannot
    // wrap.
    std::size_t left() const { return lWords.size() - lNext; }
    bool failed() const { return !lWhy.empty(); }
    const std::string& why() const { return lWhy; }

    // Only the first complaint is kept, since later ones often just follow from it. It returns
    // false so that need() can pass the result on.
    bool fail(const std::string& vWhy) {
        if (lWhy.empty()) {
            lWhy = vWhy;
        }
        return false;
    }
    // Past the end this gives an empty word instead of failing. `line` and `area` do not check
    // their count first, so a missing colour arrives at colour() as an empty word and is refused
    // there as unknown.
    std::string word() { return lNext < lWords.size() ? lWords[lNext++] : std::string(); }

    // Both bounds are included. Text that is no number gives 0, but an out-of-range value is
    // returned as read; in either case failed() is what tells the caller.
    double number(const char* vWhat, double vLow, double vHigh) {
        const std::string lText = word();
        double lValue = 0;
        if (!parseNumber(lText, lValue)) {
            fail(std::string(vWhat) + " '" + lText + "' is not a number");
            return 0;
        }
        if (lValue < vLow || lValue > vHigh) {
            // This stream hides the member of the same name, so the text reaches the member only
            // through fail().
            std::ostringstream lWhy;
            lWhy << vWhat << " " << lText << " is out of range (" << vLow << " to " << vHigh << ")";
            fail(lWhy.str());
        }
        return lValue;
    }
    // A length in mm, more than 0.
    double length(const char* vWhat) {
        // The range lets 0 through so that it gets the clearer message below.
        const double lValue = number(vWhat, 0, kLargestMat);
        if (!failed() && lValue <= 0) {
            fail(std::string(vWhat) + " must be more than 0");
        }
        return lValue;
    }
    // Both edges belong to the mat: on one 1000 wide, x may be 0 or 1000. The order of the two
    // statements is the order of the words in the file.
    MatPoint point() {
        MatPoint lPoint;
        lPoint.x = number("x", 0, lMap.width);
        lPoint.y = number("y", 0, lMap.height);
        return lPoint;
    }
    // The rest of the line as points, at least `vLeast` of them.
    std::vector<MatPoint> points(std::size_t vLeast) {
        std::vector<MatPoint> lPoints;
        // Takes all the words that remain, so anything optional on such a line would have to be
        // read before. With 5 words left the count is odd and refused; with 4 there are 2 points,
        // too few for a loop or an area.
        if (left() % 2 != 0) {
            fail("the points need an x and a y each");
            return lPoints;
        }
        if (left() / 2 < vLeast) {
            fail("at least " + std::to_string(vLeast) + " points (x y) are needed");
            return lPoints;
        }
        // Stops at the first bad point, so the list may be short; callers look at failed() before
        // storing it.
        while (left() > 0 && !failed()) {
            lPoints.push_back(point());
        }
        return lPoints;
    }
    Rgb colour() {
        const std::string lText = word();
        // Reads "#FF8000" two digits at a time into 255, 128 and 0. A word with # but another
        // length goes on to the name lookup and is refused there.
        if (lText.size() == 7 && lText[0] == '#') {
            Rgb lColour{};
            for (std::size_t lIndex = 0; lIndex < 3; ++lIndex) {
                const int lHigh = hexDigit(lText[1 + 2 * lIndex]);
                const int lLow = hexDigit(lText[2 + 2 * lIndex]);
                if (lHigh < 0 || lLow < 0) {
                    fail("colour '" + lText + "' is not #RRGGBB");
                    return Rgb{};
                }
                lColour[lIndex] = static_cast<std::uint8_t>(lHigh * 16 + lLow);
            }
            return lColour;
        }
        if (const auto lNamed = namedColour(lText)) {
            return *lNamed;
        }
        fail("unknown colour '" + lText +
             "' (black, blue, green, yellow, red, white, grey, silver, dark-grey or #RRGGBB)");
        return Rgb{};
    }
    // Gives the port counted from 0: "S4" loses its letter and returns 3. A failure returns 0, the
    // same as port 1, so failed() has to be checked.
    int inputPort() {
        std::string lText = word();
        if (lText.size() == 2 && (lText[0] == 'S' || lText[0] == 's')) {
            lText = lText.substr(1);
        }
        if (lText.size() != 1 || lText[0] < '1' || lText[0] > '4') {
            fail("input port '" + lText + "' is not 1-4");
            return 0;
        }
        return lText[0] - '1';
    }
    // Gives the output counted from 0 and takes capitals only. As with inputPort(), 0 is also the
    // result of a failure.
    int output() {
        const std::string lText = word();
        if (lText.size() != 1 || (lText[0] < 'A' || lText[0] > 'C')) {
            fail("output '" + lText + "' is not A, B or C");
            return 0;
        }
        return lText[0] - 'A';
    }
    bool done(const char* vUsage) {
        if (!failed() && left() != 0) {
            fail(std::string("too many words; usage: ") + vUsage);
        }
        return !failed();
    }
    // Counts only the words not yet taken. In readRobot() the part's name is already gone, so
    // `robot body` with three sizes has 3 left.
    bool need(std::size_t vLow, std::size_t vHigh, const char* vUsage) {
        if (left() < vLow || left() > vHigh) {
            return fail(std::string("usage: ") + vUsage);
        }
        return true;
    }

private:
    std::vector<std::string> lWords;
    // Starts at 1 because word 0 is the command, which WorldReader::read has already copied.
    std::size_t lNext = 1;
    std::string lWhy;
    const WorldMap& lMap;
};

// The order has to match WorldSensorKind, because readSensor() turns the index straight into the
// enum.
const char* const kKindWords[] = {"touch",      "light",   "color", "sound",
                                  "ultrasonic", "compass", "gyro"};

// The world being read, and what the lines so far said.
class WorldReader {
public:
    // The default robot is set before a line is read, so `robot` lines change only the parts they
    // name.
    WorldReader(const std::string& vSource, const std::string& vDirectory)
        : lDirectory(vDirectory) {
        lMap.name = vSource;
        lMap.robot = defaultRobot();
    }

    // "" or why the line is refused.
    std::string read(const std::string& vLine) {
        // Handles one line. A line without words is accepted, and each other line gets a fresh
        // LineReader, so a complaint does not carry over.
        if (hasControlCharacter(vLine)) {
            return "a world file holds no control characters";
        }
        std::vector<std::string> lWords = splitWords(vLine);
        if (lWords.empty()) {
            return "";
        }
        // Copied before the words are moved into the reader.
        const std::string lCommand = lWords[0];
        LineReader lLine(std::move(lWords), lMap);
        readCommand(lCommand, lLine);
        return lLine.why();
    }

    // Called after the last line, because only then are the mat's size and the start both settled.
    std::string finish() {
        const RobotPose& lStart = lMap.start;
        if (lStart.x > lMap.width || lStart.y > lMap.height) {
            return "the start lies off the mat";
        }
        return "";
    }

    // Moves the map out, so it must be the last call on the reader.
    WorldMap take() { return std::move(lMap); }

private:
    void readCommand(const std::string& vCommand, LineReader& vLine) {
        // `mat` and `image` do not set lBounded, so an image may come before the mat. Commands
        // that place something set it before they read their words.
        if (vCommand == "mat") {
            readMat(vLine);
        } else if (vCommand == "image") {
            readImage(vLine);
        } else if (vCommand == "line" || vCommand == "loop") {
            lBounded = true;
            MatShape lShape;
            lShape.kind = vCommand == "line" ? MatShape::Kind::Line : MatShape::Kind::Loop;
            lShape.colour = vLine.colour();
            lShape.width = vLine.length("width");
            // A line needs two points, a loop three.
            lShape.points = vLine.points(vCommand == "line" ? 2 : 3);
            add(vLine, lShape);
        } else if (vCommand == "area") {
            lBounded = true;
            MatShape lShape;
            lShape.kind = MatShape::Kind::Area;
            lShape.colour = vLine.colour();
            lShape.points = vLine.points(3);
            add(vLine, lShape);
        } else if (vCommand == "circle" || vCommand == "oval") {
            readRound(vCommand, vLine);
        } else if (vCommand == "wall" || vCommand == "block") {
            lBounded = true;
            WorldSolid lSolid;
            lSolid.kind = vCommand == "wall" ? WorldSolid::Kind::Wall : WorldSolid::Kind::Block;
            // A wall needs two points, a block three; neither takes a width.
            lSolid.points = vLine.points(vCommand == "wall" ? 2 : 3);
            if (!vLine.failed()) {
                lMap.solids.push_back(lSolid);
            }
        } else if (vCommand == "can") {
            lBounded = true;
            if (vLine.need(3, 3, "can X Y RADIUS")) {
                WorldSolid lSolid;
                lSolid.kind = WorldSolid::Kind::Can;
                lSolid.points.push_back(vLine.point());
                lSolid.radius = vLine.length("radius");
                // The radius is read after the point, so this one test covers both.
                if (!vLine.failed()) {
                    lMap.solids.push_back(lSolid);
                }
            }
        } else if (vCommand == "zone") {
            readZone(vLine);
        } else if (vCommand == "start") {
            lBounded = true;
            if (vLine.need(3, 3, "start X Y HEADING")) {
                const MatPoint lAt = vLine.point();
                const double lHeading = vLine.number("heading", -360, 360);
                // Adding 360 first keeps the sum from going below 0, so the heading ends up from 0
                // to just under 360: -90 becomes 270, and 360 becomes 0.
                lMap.start = {lAt.x, lAt.y, std::fmod(lHeading + 360, 360)};
            }
        } else if (vCommand == "ambient" || vCommand == "sound") {
            if (vLine.need(1, 1, "ambient PERCENT / sound PERCENT")) {
                // Fractions are accepted and rounded: 49.6 becomes 50.
                const int lPercent = static_cast<int>(std::lround(vLine.number("percent", 0, 100)));
                (vCommand == "ambient" ? lMap.ambientLight : lMap.soundLevel) = lPercent;
            }
        } else if (vCommand == "robot") {
            readRobot(vLine);
        } else {
            vLine.fail("unknown word '" + vCommand +
                       "' (mat, image, line, loop, area, circle, oval, wall, block, can, zone, "
                       "start, ambient, sound, robot)");
        }
    }

    // Keeps a shape only if its whole line was read without complaint.
    void add(LineReader& vLine, const MatShape& vShape) {
        if (!vLine.failed()) {
            lMap.shapes.push_back(vShape);
        }
    }

    void readMat(LineReader& vLine) {
        // Points read so far were checked against the size at that time, so a smaller mat
        // afterwards could leave them outside. For the same reason a second `mat` is possible only
        // before the first placed thing.
        if (lBounded) {
            vLine.fail("mat comes before the shapes, walls, zones and start it holds");
            return;
        }
        if (!vLine.need(2, 3, "mat WIDTH HEIGHT [COLOUR]")) {
            return;
        }
        lMap.width = vLine.length("width");
        lMap.height = vLine.length("height");
        if (vLine.left() > 0) {
            lMap.background = vLine.colour();
        }
        if (!vLine.failed() && lMap.start.x > lMap.width) {
            lMap.start = {lMap.width / 2, lMap.height / 2, 0};
        }
    }

    void readImage(LineReader& vLine) {
        if (!vLine.need(1, 1, "image FILE.png")) {
            return;
        }
        const std::string lName = vLine.word();
        // A world names pictures beside it, never elsewhere on the computer.
        if (lName.find('/') != std::string::npos || lName.find('\\') != std::string::npos ||
            lName.empty() || lName[0] == '.') {
            vLine.fail("image '" + lName + "' must be a file name in the world file's folder");
            return;
        }
        // With no directory given the bare name is used, which the system resolves against the
        // working directory.
        const std::string lPath = lDirectory.empty() ? lName : lDirectory + "/" + lName;
        std::string lWhy;
        // The pixels and size go straight into the map; on failure the reason comes back in lWhy.
        if (!readPng(lPath, lMap.image, lMap.imageWidth, lMap.imageHeight, lWhy)) {
            vLine.fail("image " + lName + ": " + lWhy);
        }
    }

    void readRound(const std::string& vCommand, LineReader& vLine) {
        lBounded = true;
        MatShape lShape;
        const bool lCircle = vCommand == "circle";
        lShape.kind = lCircle ? MatShape::Kind::Circle : MatShape::Kind::Oval;
        const char* lUsage = lCircle ? "circle COLOUR X Y RADIUS [WIDTH]"
                                     : "oval COLOUR X Y HALF-WIDTH HALF-HEIGHT [WIDTH]";
        // The number of sizes shifts the allowed count: a circle takes 4 or 5 words, an oval 5 or
        // 6, the last being the optional width.
        const std::size_t lSizes = lCircle ? 1 : 2;
        if (!vLine.need(3 + lSizes, 4 + lSizes, lUsage)) {
            return;
        }
        lShape.colour = vLine.colour();
        lShape.points.push_back(vLine.point());
        lShape.radiusX = vLine.length(lCircle ? "radius" : "half-width");
        // A circle is stored with two equal radii.
        lShape.radiusY = lCircle ? lShape.radiusX : vLine.length("half-height");
        // Without this word the shape keeps the width that MatShape starts with.
        if (vLine.left() > 0) {
            lShape.width = vLine.length("width");
        }
        add(vLine, lShape);
    }

    void readZone(LineReader& vLine) {
        lBounded = true;
        if (!vLine.need(5, 5, "zone NAME X Y WIDTH HEIGHT")) {
            return;
        }
        WorldZone lZone;
        lZone.name = vLine.word();
        // insert() reports whether the name was new, so one call both tests and records it.
        if (!lNames.insert(lZone.name).second) {
            vLine.fail("zone '" + lZone.name + "' is named twice");
            return;
        }
        if (lZone.name.find(',') != std::string::npos) {
            vLine.fail("a zone's name has no comma");
            return;
        }
        lZone.low = vLine.point();
        const double lWidth = vLine.length("width");
        const double lHeight = vLine.length("height");
        // The far corner is the near one plus the size: a zone at 100 200 that is 300 wide and 150
        // high ends at 400 350. The near corner is already known to be on the mat, so only the far
        // one needs the test below.
        lZone.high = {lZone.low.x + lWidth, lZone.low.y + lHeight};
        if (!vLine.failed() && (lZone.high.x > lMap.width || lZone.high.y > lMap.height)) {
            vLine.fail("the zone reaches off the mat");
        }
        if (!vLine.failed()) {
            lMap.zones.push_back(lZone);
        }
    }

    // Changes one part of the robot per line and leaves the others as they were. Numbers are
    // written even if the line then fails, because the map is dropped in that case.
    void readRobot(LineReader& vLine) {
        RobotSpec& lRobot = lMap.robot;
        const std::string lPart = vLine.word();
        if (lPart == "body") {
            if (vLine.need(3, 3, "robot body FRONT REAR WIDTH")) {
                lRobot.front = vLine.length("front");
                lRobot.rear = vLine.length("rear");
                lRobot.width = vLine.length("width");
            }
        } else if (lPart == "wheels") {
            if (vLine.need(2, 2, "robot wheels DIAMETER TRACK")) {
                lRobot.wheelDiameter = vLine.length("diameter");
                lRobot.track = vLine.length("track");
            }
        } else if (lPart == "left" || lPart == "right") {
            if (vLine.need(1, 2, "robot left|right OUTPUT [GEARING]")) {
                // Starts from a fresh wheel, so a line without a gearing goes back to RobotWheel's
                // own value and does not keep one from an earlier line.
                RobotWheel lWheel;
                lWheel.output = vLine.output();
                if (vLine.left() > 0) {
                    // Negative gearings are allowed; only 0 is refused.
                    lWheel.gearing = vLine.number("gearing", -100, 100);
                    if (!vLine.failed() && lWheel.gearing == 0) {
                        vLine.fail("gearing 0 never turns the wheel");
                    }
                }
                (lPart == "left" ? lRobot.left : lRobot.right) = lWheel;
            }
        } else if (lPart == "sensor") {
            readSensor(vLine);
        } else {
            vLine.fail("robot takes body, wheels, left, right or sensor, not '" + lPart + "'");
            return;
        }
        // Runs after each accepted `robot` line, so the two outputs must differ at every step and
        // not just at the end of the text.
        if (!vLine.failed() && lRobot.left.output == lRobot.right.output) {
            vLine.fail("both wheels on one output");
        }
    }

    void readSensor(LineReader& vLine) {
        if (!vLine.need(4, 5, "robot sensor PORT KIND X Y [ANGLE]")) {
            return;
        }
        RobotSensor lSensor;
        lSensor.port = vLine.inputPort();
        const std::string lKind = vLine.word();
        // The table is searched for the kind, and its index becomes the enum value. An unknown
        // kind ends the line before positions are read.
        bool lKnown = false;
        for (std::size_t lIndex = 0; lIndex < std::size(kKindWords); ++lIndex) {
            if (lKind == kKindWords[lIndex]) {
                lSensor.kind = static_cast<WorldSensorKind>(lIndex);
                lKnown = true;
            }
        }
        if (!lKnown) {
            vLine.fail("sensor kind '" + lKind +
                       "' is not touch, light, color, sound, ultrasonic, compass or gyro");
            return;
        }
        // The position may be negative and is bounded by 1000 either way, not by the mat.
        lSensor.x = vLine.number("x", -1000, 1000);
        lSensor.y = vLine.number("y", -1000, 1000);
        if (vLine.left() > 0) {
            lSensor.angle = vLine.number("angle", -360, 360);
        }
        // Must come before the clearing below, which would otherwise act for a line that is
        // refused.
        if (vLine.failed()) {
            return;
        }
        // The first sensor line describes the robot's sensors anew.
        if (!lOwnSensors) {
            // The default sensors go as a whole: a text that names one sensor gives a robot with
            // just that one. Later lines add to it.
            lMap.robot.sensors.clear();
            lOwnSensors = true;
        }
        // By now the list holds only sensors from the text, so a port that the default robot used
        // is free. The message adds 1 because ports are stored from 0.
        for (const RobotSensor& lOther : lMap.robot.sensors) {
            if (lOther.port == lSensor.port) {
                vLine.fail("port " + std::to_string(lSensor.port + 1) + " has a sensor already");
                return;
            }
        }
        lMap.robot.sensors.push_back(lSensor);
    }

    // Each LineReader refers to this map, so it must stay in place until the last line is read.
    WorldMap lMap;
    std::string lDirectory;
    // Zone names seen so far, to refuse a second zone of the same name.
    std::set<std::string> lNames;
    // Set once something with a place on the mat has been read; from then on `mat` is refused.
    bool lBounded = false;
    // Tells whether the default sensors have already given way to the text's own.
    bool lOwnSensors = false;
};

} // namespace

// Ports count from 0 here, so the light sensor's 2 is the port written as 3 or S3 in a world file.
// No port may appear twice, a rule readSensor() keeps only for sensors from a text.
RobotSpec defaultRobot() {
    RobotSpec lRobot;
    lRobot.sensors = {{0, WorldSensorKind::Touch, 100, 0, 0},
                      {1, WorldSensorKind::Sound, 0, 40, 0},
                      {2, WorldSensorKind::Light, 85, 0, 0},
                      {3, WorldSensorKind::Ultrasonic, 60, 0, 0}};
    return lRobot;
}

// Returns the finished map, or nullopt with the reason in vWhy, which is left alone on success.
// The reason starts with the source and the line, as in "source:7: ...".
std::optional<WorldMap> parseWorld(const std::string& vText, const std::string& vSource,
                                   const std::string& vDirectory, std::string& vWhy) {
    WorldReader lReader(vSource, vDirectory);
    std::istringstream lLines(vText);
    int lNumber = 0;
    for (std::string lLine; std::getline(lLines, lLine);) {
        // Counted before reading, so the first line is 1; blank lines count too, which keeps the
        // number in step with an editor.
        ++lNumber;
        const std::string lWhy = lReader.read(lLine);
        if (!lWhy.empty()) {
            vWhy = vSource + ":" + std::to_string(lNumber) + ": " + lWhy;
            return std::nullopt;
        }
    }
    // This complaint is about the text as a whole, so it carries no line number.
    const std::string lWhy = lReader.finish();
    if (!lWhy.empty()) {
        vWhy = vSource + ": " + lWhy;
        return std::nullopt;
    }
    return lReader.take();
}

// Finds a colour by its exact word, capitals not matched, and gives nullopt for an unknown one.
// LineReader::colour turns that into its complaint.
std::optional<Rgb> namedColour(const std::string& vName) {
    for (const NamedColour& lColour : kColours) {
        if (vName == lColour.name) {
            return lColour.colour;
        }
    }
    return std::nullopt;
}

// Picks the nearest of the six sensor colours by the sum of squared differences and returns its
// number from 1 to 6. For 200, 30, 30 red gives 100 + 100 + 100 = 300, the smallest of the six;
// red is at index 4, so the result is 5.
int colourNumber(const Rgb& vColour) {
    int lBest = 0;
    long lBestDistance = -1;
    for (int lIndex = 0; lIndex < kSensorColours; ++lIndex) {
        long lDistance = 0;
        for (std::size_t lPart = 0; lPart < 3; ++lPart) {
            const long lDifference = static_cast<long>(vColour[lPart]) -
                                     static_cast<long>(kColours[lIndex].colour[lPart]);
            lDistance += lDifference * lDifference;
        }
        // A distance below 0 means that none has been measured yet. The strict comparison lets the
        // earlier colour win a tie.
        if (lBestDistance < 0 || lDistance < lBestDistance) {
            lBest = lIndex;
            lBestDistance = lDistance;
        }
    }
    return lBest + 1;
}

} // namespace Sim
