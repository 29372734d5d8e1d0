// `ostrel pilot` against the virtual brick: the moves end where asked and say where, the
// robot's geometry comes from the options, the brick's bricks.conf entry or the defaults.
#include "cli_run.h"
#include "environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using OstrelTest::CliRun;
using OstrelTest::runCli;

namespace {

// These tests run the pilot command on the simulated brick and check the final position, the
// wheels' travel or the exact wording. The JSON output is searched for the first occurrence of a
// key, and a missing key gives NaN, which fails every comparison made with it. Move cases use the
// built-in geometry or options, while the configuration tests write a bricks.conf to a temporary
// folder and point the tool at it before running a command.
double jsonValue(const std::string& vJson, const std::string& vKey) {
    const auto lAt = vJson.find("\"" + vKey + "\":");
    return lAt == std::string::npos ? std::nan("") : std::stod(vJson.substr(lAt + vKey.size() + 3));
}

// Position is in millimetres and heading in degrees, measured from the start: x points forward, y
// to the left, and a left turn is positive. The arguments are what follows the word pilot. The
// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct MoveCase {
    const char* name;
    std::vector<std::string> arguments;
    double x;
    double y;
    double heading;
};

// GoogleTest finds this function by its name and namespace, and uses it to print a case by name
// instead of as raw bytes.
void PrintTo(const MoveCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class PilotMoveCommand : public testing::TestWithParam<MoveCase> {};

TEST_P(PilotMoveCommand, EndsWhereTheGeometrySaysAndSaysWhere) {
    const MoveCase& lCase = GetParam();
    std::vector<std::string> lArguments{"--link", "sim://", "--json", "pilot"};
    lArguments.insert(lArguments.end(), lCase.arguments.begin(), lCase.arguments.end());
    const CliRun lRun = runCli(lArguments);
    // Stops here on failure, as the numbers below would only repeat that there is no result.
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_NE(lRun.out.find("\"end\":\"done\""), std::string::npos) << lRun.out;
    EXPECT_NEAR(jsonValue(lRun.out, "x"), lCase.x, 5) << lRun.out;
    EXPECT_NEAR(jsonValue(lRun.out, "y"), lCase.y, 5) << lRun.out;
    // Each turn ends within a degree; a square's four add up.
    EXPECT_NEAR(jsonValue(lRun.out, "heading"), lCase.heading, lCase.heading == 360 ? 4 : 2)
        << lRun.out;
}

// The arc shows the signs: with radius 100 and -90 degrees the centre lies 100 to the right, so
// the robot ends 100 ahead, 100 to the right (y = -100) and facing right. The square comes back to
// its start with heading 360, not 0, because turns add up without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Moves, PilotMoveCommand,
    testing::Values(
        MoveCase{"travel", {"--speed", "450", "travel", "300"}, 300, 0, 0},
        MoveCase{"back", {"--speed", "450", "travel", "-150"}, -150, 0, 0},
        MoveCase{"rotate", {"rotate", "90"}, 0, 0, 90},
        MoveCase{"arc", {"--speed", "450", "arc", "100", "-90"}, 100, -100, -90},
        MoveCase{"ramps", {"--speed", "450", "--acceleration", "800", "travel", "250"}, 250, 0, 0},
        // Smaller wheels, wider apart: the same turn in the robot's own millimetres.
        MoveCase{
            "geometry",
            {"--wheel", "43.2", "--track", "130", "--left", "A", "--right", "c", "rotate", "-180"},
            0,
            0,
            -180},
        MoveCase{"square", {"--speed", "450", "--turn-speed", "400", "square", "50"}, 0, 0, 360}),
    [](const testing::TestParamInfo<MoveCase>& vInfo) { return std::string(vInfo.param.name); });

TEST(PilotCommandTest, SaysItsMoveInWords) {
    const CliRun lText = runCli({"--link", "sim://", "pilot", "--speed", "450", "travel", "100"});
    // Only the start is compared, since the wheel figures after it can vary. B and C are the ports
    // used when none are given.
    EXPECT_EQ(lText.out.rfind("pilot B+C travel 100.0 mm: done; left wheel ", 0), 0u) << lText.out;
}

TEST(PilotCommandTest, DrivesForAWhileAndStops) {
    const CliRun lRun = runCli({"--link", "sim://", "--json", "pilot", "drive", "100",
                                "--turn-rate", "-30", "--seconds", "1"});
    // At a steady 100 mm/s and -30 degrees a second, one second would follow a circle of radius
    // 191 mm to x = 95 and heading -30. The limits of 50 and -10 leave ample room for starting up
    // and timing.
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_GT(jsonValue(lRun.out, "x"), 50) << lRun.out;
    EXPECT_LT(jsonValue(lRun.out, "heading"), -10) << lRun.out;
    const CliRun lStop = runCli({"--link", "sim://", "pilot", "stop", "--brake"});
    EXPECT_EQ(lStop.out, "pilot B+C stop: stopped, braking\n");
}

class PilotConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the path, so that tests of this fixture run side by
        // side don't overwrite each other's file.
        lRoot = std::filesystem::temp_directory_path() /
                ("ostrel-pilot-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folders must exist beforehand, because opening a file for writing doesn't create
        // them.
        std::filesystem::create_directories(lRoot / "config/ostrel");
        OstrelTest::setEnvironment("XDG_CONFIG_HOME", (lRoot / "config").string().c_str());
    }
    void TearDown() override {
        // The variable belongs to the whole process; left set, it would point later tests at a
        // folder that is gone.
        OstrelTest::unsetEnvironment("XDG_CONFIG_HOME");
        std::filesystem::remove_all(lRoot);
    }
    void configure(const std::string& vText) {
        // The temporary stream replaces earlier content and closes at the end of the statement, so
        // the file is complete before a command reads it.
        std::ofstream(lRoot / "config/ostrel/bricks.conf") << vText;
    }
    std::filesystem::path lRoot;
};

TEST_F(PilotConfigTest, TakesTheRobotFromTheBricksEntry) {
    // Wheels twice as large run half the degrees for the same way: the degrees the ports'
    // counts show tell which geometry and which ports were used.
    configure("[robbie]\nlink = sim://\nwheel = 112\ntrack = 228 ; a large robot\n"
              "left = A\nright = B\n");
    const CliRun lRun = runCli({"--link", "robbie", "--json", "pilot", "rotate", "90"});
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_NE(lRun.out.find("\"wheels\":\"A+B\""), std::string::npos) << lRun.out;
    // Turning on the spot, a wheel follows a circle as wide as the track, and 90 degrees is a
    // quarter of it: 228 * pi / 4 is about 179 mm.
    EXPECT_NEAR(jsonValue(lRun.out, "left_mm"), 228 * 3.14159265 / 4, 2) << lRun.out;
    // The options still win over the entry.
    const CliRun lOwn =
        runCli({"--link", "robbie", "--json", "pilot", "--track", "114", "rotate", "90"});
    // A track of 114 halves the way to about 89.5 mm; a result near 179 would mean the entry had
    // won.
    EXPECT_NEAR(jsonValue(lOwn.out, "left_mm"), 114 * 3.14159265 / 4, 2) << lOwn.out;
}

TEST_F(PilotConfigTest, SaysWhatIsWrongWithTheRobot) {
    configure("[robbie]\nlink = sim://\nwheel = big\n[rover]\nlink = sim://\nleft = D\n");
    // Errors are compared whole, so each names its source, the entry or the option. Giving only
    // --left C clashes with the right wheel's default port C.
    const std::vector<std::pair<std::vector<std::string>, std::string>> lCases{
        {{"--link", "robbie", "pilot", "travel", "10"},
         "ostrel: bricks.conf [robbie]: wheel = big is not a length in mm\n"},
        {{"--link", "rover", "pilot", "travel", "10"},
         "ostrel: bricks.conf [rover]: left = D is not a port A, B or C\n"},
        {{"--link", "sim://", "pilot", "--left", "C", "travel", "10"},
         "ostrel: the left and right wheels need two different ports, not C twice\n"},
        {{"--link", "sim://", "pilot", "--right", "x", "travel", "10"},
         "ostrel: --right x is not a port A, B or C\n"},
        {{"--link", "sim://", "pilot", "--speed", "5000", "travel", "10"},
         "ostrel: a pilot's speed is above 0 and at most 488 mm/s with these wheels, not 5000\n"},
    };
    for (const auto& [lArguments, lError] : lCases) {
        const CliRun lRun = runCli(lArguments);
        EXPECT_EQ(lRun.exitCode, 2) << lArguments.back();
        EXPECT_EQ(lRun.err, lError);
    }
}

} // namespace
