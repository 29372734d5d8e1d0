// ostrel world: graded runs of NXC programs compiled by nbc, and of a host program, in the
// built-in worlds and in world files.
#include "cli_run.h"
#include "nxc_compiler.h"
#include "temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::TempFolder;

namespace {

const std::string kExamples = OSTREL_EXAMPLES_DIR;

// Throws when the output is not JSON, which fails the test. Most callers assert the exit code
// first, so that a failed run reports its error text instead.
nlohmann::json jsonOf(const CliRun& vRun) { return nlohmann::json::parse(vRun.out); }

TEST(WorldRun, TheLineFollowerDrivesALapAndTheSamePathEachTime) {
    OSTREL_REQUIRE_NBC();
    TempFolder lFolder;
    const std::vector<std::string> lArguments = {
        "world",   "run",        "line",      "--program", kExamples + "/nxc/line_follower.nxc",
        "--until", "half,start", "--timeout", "120",       "--json"};
    // Only the first run draws a picture. The second uses the plain arguments, so equal paths also
    // show that --png does not change the drive.
    std::vector<std::string> lWithPicture = lArguments;
    lWithPicture.insert(lWithPicture.end(), {"--png", lFolder.path("lap.png")});
    const CliRun lFirst = runCli(lWithPicture);
    ASSERT_EQ(lFirst.exitCode, 0) << lFirst.err;
    const nlohmann::json lRun = jsonOf(lFirst);
    EXPECT_EQ(lRun["outcome"], "reached");
    // The robot stands in "start" when the run begins, and that counts as a visit. Asking for
    // "half,start" therefore gives three.
    ASSERT_EQ(lRun["visits"].size(), 3U);
    EXPECT_EQ(lRun["visits"][0]["zone"], "start");
    EXPECT_EQ(lRun["visits"][1]["zone"], "half");
    EXPECT_EQ(lRun["visits"][2]["zone"], "start");
    // The run ends at the moment the last zone wanted is reached.
    EXPECT_EQ(lRun["brick_ms"], lRun["visits"][2]["ms"]);
    // Without a path of real length, the comparison of the two runs below could pass on two empty
    // ones.
    EXPECT_GT(lRun["path"].size(), 500U);

    std::ifstream lPicture(lFolder.path("lap.png"), std::ios::binary);
    const std::string lBytes((std::istreambuf_iterator<char>(lPicture)), {});
    // The eight bytes every PNG file begins with.
    EXPECT_EQ(lBytes.substr(0, 8), "\x89PNG\r\n\x1a\n");

    const CliRun lSecond = runCli(lArguments);
    ASSERT_EQ(lSecond.exitCode, 0) << lSecond.err;
    EXPECT_EQ(jsonOf(lSecond)["path"], lRun["path"]);
    EXPECT_EQ(jsonOf(lSecond)["brick_ms"], lRun["brick_ms"]);
}

// One graded run. `until` is used twice: as the --until argument and in the line the tool must
// print, so its spelling has to match in both.
struct GradedExample {
    const char* world;
    const char* program;
    const char* until;
};

class WorldRunOfAnExample : public testing::TestWithParam<GradedExample> {};

TEST_P(WorldRunOfAnExample, ReachesItsZones) {
    OSTREL_REQUIRE_NBC();
    const GradedExample& lCase = GetParam();
    const CliRun lRun =
        runCli({"world", "run", lCase.world, "--program", kExamples + "/nxc/" + lCase.program,
                "--until", lCase.until, "--timeout", "300"});
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err << lRun.out;
    EXPECT_EQ(lRun.out.rfind(std::string("reached ") + lCase.until + " at ", 0), 0U) << lRun.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, WorldRunOfAnExample,
                         testing::Values(GradedExample{"maze", "wall_avoider.nxc", "goal"},
                                         GradedExample{"arena", "wall_avoider.nxc", "far"},
                                         GradedExample{"square", "square_drive.nxc", "b,c,d,a"}));

TEST(WorldRun, AProgramThatNeverGetsThereTimesOut) {
    OSTREL_REQUIRE_NBC();
    TempFolder lFolder;
    // The program runs but never moves the robot, so "half" stays out of reach and only the
    // timeout can end the run.
    const std::string lIdle =
        lFolder.write("idle.nxc", "task main() { while (true) { Wait(100); } }\n");
    const CliRun lRun =
        runCli({"world", "run", "line", "--program", lIdle, "--until", "half", "--timeout", "2.5"});
    EXPECT_EQ(lRun.exitCode, 1);
    // Compares the text before the first bracket and leaves the rest of the line open. Without a
    // bracket the whole output would be compared, and the check would fail.
    EXPECT_EQ(lRun.out.substr(0, lRun.out.find('(')), "timed out at 2.5 s of brick time ");
    EXPECT_NE(lRun.out.find("visited: start at 0.0 s"), std::string::npos) << lRun.out;
}

TEST(WorldRun, WhatCannotRunIsRefusedBeforeAnythingRuns) {
    TempFolder lFolder;
    const std::string lBad = lFolder.write("bad.world", "mat 1000 1000\n\nwall 0 0 2000 0\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // No x.rxe exists, yet no error mentions it: the world, its zones and the choice of a program
    // are checked before the program file is opened.
    const Case lCases[] = {
        {{"world", "run", "line", "--program", "x.rxe", "--until", "moon"},
         "ostrel: world line has no zone 'moon' (start, half)\n"},
        {{"world", "run", lBad, "--program", "x.rxe"},
         "ostrel: " + lBad + ":3: x 2000 is out of range (0 to 1000)\n"},
        {{"world", "run", "nowhere", "--program", "x.rxe"},
         "ostrel: no built-in world 'nowhere' and no world file of that name\n"},
        {{"world", "run", "line"},
         "ostrel: give the robot a program: --program FILE.rxe|FILE.nxc, or --run \"COMMAND\" "
         "for a program on this computer\n"},
        {{"world", "check", lBad}, "ostrel: " + lBad + ":3: x 2000 is out of range (0 to 1000)\n"},
    };
    for (const Case& lCase : lCases) {
        const CliRun lRun = runCli(lCase.arguments);
        EXPECT_NE(lRun.exitCode, 0) << lCase.arguments.at(2);
        EXPECT_EQ(lRun.err, lCase.error);
    }
    const CliRun lList = runCli({"world", "list", "--json"});
    EXPECT_EQ(lList.out, "{\"worlds\":[\"line\",\"arena\",\"maze\",\"sumo\",\"square\"]}\n");
}

// A host program drives the robot at real time through the link OSTREL_LINK names: here the
// tool itself, started by the shell, setting both wheels going.
TEST(WorldRun, AHostProgramDrivesTheRobotThroughItsLink) {
    TempFolder lFolder;
    // The robot starts at x 500 heading along x, 100 short of the zone. The zone is as deep as the
    // mat, so drifting sideways cannot make it miss.
    const std::string lWorld =
        lFolder.write("short.world", "mat 2000 1000\nzone ahead 600 0 100 1000\nstart 500 500 0\n");
    const std::string lTool = OSTREL_CLI_PATH;
    // The single quotes keep a path with spaces in one piece for the shell. The sleep outlasts the
    // 8 s timeout, so the host program is still there while the robot rolls on, and it is the zone
    // that ends the run.
    const std::string lDrive =
        "'" + lTool + "' motor B forward 75 && '" + lTool + "' motor C forward 75 && sleep 10";
    const CliRun lRun = runCli(
        {"world", "run", lWorld, "--run", lDrive, "--until", "ahead", "--timeout", "8", "--json"});
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err << lRun.out;
    const nlohmann::json lResult = jsonOf(lRun);
    EXPECT_EQ(lResult["outcome"], "reached");
    EXPECT_GE(lResult["pose"]["x"], 600);

    // Without zones the run is the host program's: its failure fails the run.
    const CliRun lFailed = runCli({"world", "run", lWorld, "--run", "exit 3", "--json"});
    EXPECT_EQ(lFailed.exitCode, 1);
    EXPECT_EQ(jsonOf(lFailed)["outcome"], "ended");
    EXPECT_EQ(jsonOf(lFailed)["host_exit"], 3);
}

// The ready square world is a pilot's square of 500 mm, turning right: its corners in order.
TEST(WorldRun, ThePilotsSquareVisitsTheSquaresCorners) {
    const std::string lSquare =
        "'" + std::string(OSTREL_CLI_PATH) + "' pilot --speed 450 --turn-speed 400 square 500";
    const CliRun lRun = runCli({"world", "run", "square", "--run", lSquare, "--until", "b,c,d,a",
                                "--timeout", "30", "--json"});
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err << lRun.out;
    const nlohmann::json lResult = jsonOf(lRun);
    EXPECT_EQ(lResult["outcome"], "reached");
    // The zones in the order visited. The list has five entries for the four asked for, because
    // the robot already stands in "a" at the start and returns to it at the end.
    std::vector<std::string> lZones;
    for (const auto& lVisit : lResult["visits"]) {
        lZones.push_back(lVisit["zone"]);
    }
    EXPECT_EQ(lZones, (std::vector<std::string>{"a", "b", "c", "d", "a"}));
}

} // namespace
