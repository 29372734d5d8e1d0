// `ostrel drive` and `ostrel motor PORT state` against the virtual brick.
#include "cli_run.h"
#include "served_brick.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

using OstrelTest::CliRun;
using OstrelTest::expectOutputs;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

// Each row holds the arguments, the exact text and the exact JSON line expected for one command.
// Port letters may be typed in lower case but keep their order, since the left wheel's port comes
// first: "ac" is shown as A+C and "CB" as C+B. Without --ports the pair is B+C, and without
// --degrees the JSON says null.
TEST(DriveCommandTest, PrintsTextAndJson) {
    expectOutputs(
        {
            {{"drive", "forward", "75"},
             "drive B+C forward at 75%\n",
             "{\"ports\":\"B+C\",\"action\":\"forward\",\"power\":75,\"turn\":0,\"degrees\":null}"
             "\n"},
            {{"drive", "backward", "40", "--turn", "-50", "--degrees", "360", "--ports", "ac"},
             "drive A+C backward at 40%, turn ratio -50 for 360 degrees\n",
             "{\"ports\":\"A+C\",\"action\":\"backward\",\"power\":40,\"turn\":-50,"
             "\"degrees\":360}\n"},
            {{"drive", "stop", "--brake", "--ports", "CB"},
             "drive C+B stopped, braking\n",
             "{\"ports\":\"C+B\",\"action\":\"stop\",\"brake\":true}\n"},
            {{"motor", "A", "state"},
             "motor A: idle, not driven\n"
             "  power 0, mode off, regulation none, turn ratio 0, tacho limit none\n"
             "  counts: tacho 0, block 0, rotation 0\n",
             "{\"port\":\"A\",\"moving\":false,\"power\":0,\"mode\":0,\"motor_on\":false,"
             "\"brake\":false,\"regulated\":false,\"regulation\":\"none\",\"regulation_code\":0,"
             "\"turn_ratio\":0,\"run_state\":\"idle\",\"run_state_code\":0,\"tacho_limit\":null,"
             "\"tacho_count\":0,\"block_tacho_count\":0,\"rotation_count\":0}\n"},
        },
        "sim://");
}

TEST(DriveCommandTest, StateShowsTheSynchronizedPair) {
    // On a manual clock nothing moves between the runs, so the state is exact. Left on B,
    // the lower port: a right turn goes out as a negative ratio.
    ServedBrick lServed(std::make_shared<Sim::ManualClock>());
    // The served brick keeps its motor state between the two command runs, so the second run can
    // read what this one set. ASSERT is used because the state means nothing if the drive was
    // refused.
    ASSERT_EQ(runCli({"drive", "forward", "50", "--turn", "25", "--degrees", "720", "--link",
                      lServed.uri()})
                  .exitCode,
              0);
    // The degrees come back as the tacho limit, 720. The motor counts as moving although the
    // counters stay at 0, since no time has passed on the clock.
    const CliRun lState = runCli({"motor", "c", "state", "--link", lServed.uri()});
    EXPECT_EQ(lState.exitCode, 0) << lState.err;
    EXPECT_EQ(lState.out, "motor C: running, moving\n"
                          "  power 50, mode on, regulated, regulation sync, turn ratio -25, "
                          "tacho limit 720\n"
                          "  counts: tacho 0, block 0, rotation 0\n");
}

TEST(DriveCommandTest, WaitsForADegreeDriveAndHoldsWithBrake) {
    for (const bool lBrake : {false, true}) {
        std::vector<std::string> lArguments{"drive",  "forward", "100",    "--degrees", "90",
                                            "--wait", "--link",  "sim://", "--json"};
        if (lBrake) {
            lArguments.push_back("--brake");
        }
        const CliRun lRun = runCli(lArguments);
        EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
        EXPECT_NE(lRun.out.find("\"end\":\"done\""), std::string::npos) << lRun.out;
        // The key with its two quotes and the colon is 13 characters long, so the number starts at
        // lAt + 13. std::stoi stops at the first character that is no digit.
        const auto lAt = lRun.out.find("\"left_count\":");
        ASSERT_NE(lAt, std::string::npos) << lRun.out;
        // Only a lower bound is checked, because a wheel may turn a little past its 90 degrees.
        EXPECT_GE(std::stoi(lRun.out.substr(lAt + 13)), 90) << lRun.out;
    }
}

TEST(DriveCommandTest, AWaitReportsTheDegreesOfThisDriveAsMotorDoes) {
    // This brick runs on its default clock and serves both drives, so its counters go on from the
    // first drive into the second.
    ServedBrick lServed;
    const std::vector<std::string> lArguments{
        "drive", "forward", "100", "--degrees", "180", "--wait", "--link", lServed.uri(), "--json"};
    ASSERT_EQ(runCli(lArguments).exitCode, 0);
    const CliRun lSecond = runCli(lArguments);
    ASSERT_EQ(lSecond.exitCode, 0) << lSecond.err;
    // Adding 3 to the key length skips the two quotes and the colon. A missing key gives -1, which
    // fails the lower bounds below.
    const auto lNumber = [&lSecond](const std::string& vKey) {
        const auto lAt = lSecond.out.find("\"" + vKey + "\":");
        return lAt == std::string::npos ? -1 : std::stoi(lSecond.out.substr(lAt + vKey.size() + 3));
    };
    EXPECT_GE(lNumber("left_turned"), 90) << lSecond.out;
    // Two drives of 180 degrees bring the counter to about 360. The limit of 300 tells the two
    // values apart: left_turned must stay under it as the way of this drive alone, while
    // left_count must reach it as the running total.
    EXPECT_LT(lNumber("left_turned"), 300) << lSecond.out;
    EXPECT_GE(lNumber("left_count"), 300) << lSecond.out;
}

TEST(DriveCommandTest, AWheelBlockedByTheWorldStallsTheDriveWhichIsStopped) {
    ServedBrick lServed;
    // An empty answer means that the world took the command. Port B belongs to the default pair
    // B+C, so the drive below meets the blocked wheel.
    ASSERT_EQ(Sim::applyWorldCommand(*lServed.brick, "stall B"), "");
    const CliRun lRun =
        runCli({"drive", "forward", "50", "--degrees", "360", "--wait", "--link", lServed.uri()});
    EXPECT_EQ(lRun.exitCode, 1);
    EXPECT_EQ(lRun.err, "ostrel: the drive stalled before 360 degrees; stopped it\n");
    // rfind with position 0 checks that the output starts with this text. What follows the
    // semicolon is left open.
    EXPECT_EQ(lRun.out.rfind("drive B+C forward at 50% for 360 degrees: stalled;", 0), 0u)
        << lRun.out;
    runCli({"battery", "--link", lServed.uri()}); // served once the stop has been taken in
    // Motors are counted from 0, so these are B and C. Both must be idle: C was never blocked and
    // would run on if only the stalled wheel were stopped.
    EXPECT_EQ(lServed.brick->motor(1).runState, 0x00);
    EXPECT_EQ(lServed.brick->motor(2).runState, 0x00);
}

TEST(DriveCommandTest, RefusesBadInputBeforeConnecting) {
    // The message is a part of the error text, not the whole line.
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The turn values 101 and -101 lie just outside the range on either side. The last row has an
    // empty message, which is found in any text, so that row checks only the exit code and the
    // empty output.
    const Case lCases[] = {
        {{"drive", "forward", "101"}, "POWER"},
        {{"drive", "forward", "50", "--turn", "101"}, "--turn"},
        {{"drive", "forward", "50", "--turn", "-101"}, "--turn"},
        {{"drive", "forward", "50", "--wait"}, "--wait needs --degrees as well"},
        {{"drive", "forward", "50", "--brake"}, "--brake needs --degrees as well"},
        {{"drive", "forward", "50", "--ports", "BB"},
         "--ports takes the left and then the right wheel's port, two different letters of A, B "
         "and C such as BC, not 'BB'"},
        {{"drive", "stop", "--ports", "BD"}, "not 'BD'"},
        {{"drive", "sideways", "50"}, ""},
    };
    for (const auto& lCase : lCases) {
        auto lArguments = lCase.arguments;
        // No brick answers on this link, and a command that tried it would end with exit code 3.
        // Getting 2 shows that the arguments were refused first.
        lArguments.insert(lArguments.end(), {"--link", "tcp://127.0.0.1:1"});
        const CliRun lRun = runCli(lArguments);
        EXPECT_EQ(lRun.exitCode, 2) << lCase.message;
        EXPECT_NE(lRun.err.find(lCase.message), std::string::npos) << lRun.err;
        EXPECT_EQ(lRun.out, "");
    }
}

} // namespace
