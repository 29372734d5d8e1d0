// What the tool leaves behind on the brick: motors stopped when it is interrupted, and nothing
// set going on a brick that cannot see.
#include "cli_run.h"
#include "served_brick.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

constexpr std::uint8_t kRunning = 0x20;

// Sends SIGINT to this process once the served brick's motor A runs, as Ctrl-C would.
std::thread interruptWhenRunning(const ServedBrick& vServed) {
    return std::thread([brick = vServed.brick] {
        for (int lTry = 0; lTry < 500 && brick->motor(0).runState != kRunning; ++lTry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(::getpid(), SIGINT);
    });
}

TEST(ToolSafetyTest, CtrlCDuringWaitStopsTheMotorItSetGoing) {
    ServedBrick lServed;
    std::thread lCtrlC = interruptWhenRunning(lServed);
    const CliRun lRun = runCli(
        {"motor", "A", "forward", "50", "--degrees", "100000", "--wait", "--link", lServed.uri()});
    lCtrlC.join();
    EXPECT_EQ(lRun.exitCode, 130);
    EXPECT_EQ(lRun.err, "ostrel: interrupted; stopped motor A (braked, then coasting)\n");
    // Read back from the brick: told to coast, idle, no power.
    const auto lMotor = lServed.brick->motor(0);
    EXPECT_EQ(lMotor.runState, 0x00);
    EXPECT_EQ(lMotor.power, 0);
    EXPECT_EQ(runCli({"motor", "A", "count", "--link", lServed.uri()}).exitCode, 0);
}

TEST(ToolSafetyTest, StopStopsEveryMotorAndTheSound) {
    ServedBrick lServed;
    for (const char* lPort : {"A", "B", "C"}) {
        ASSERT_EQ(runCli({"motor", lPort, "forward", "80", "--link", lServed.uri()}).exitCode, 0);
    }
    ASSERT_EQ(runCli({"tone", "440", "5000", "--link", lServed.uri()}).exitCode, 0);
    const CliRun lRun = runCli({"stop", "--json", "--link", lServed.uri()});
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_EQ(lRun.out, "{\"motors\":[\"A\",\"B\",\"C\"],\"sound\":true}\n");
    for (int lPort = 0; lPort < 3; ++lPort) {
        EXPECT_EQ(lServed.brick->motor(lPort).runState, 0x00) << lPort;
        EXPECT_EQ(lServed.brick->motor(lPort).power, 0) << lPort;
    }
    ASSERT_TRUE(lServed.brick->lastTone().has_value());
    EXPECT_TRUE(lServed.brick->lastTone()->stopped);
}

TEST(ToolSafetyTest, DemoRefusesToDriveBlind) {
    ServedBrick lServed;
    const CliRun lRun = runCli({"demo", "--link", lServed.uri()});
    EXPECT_EQ(lRun.exitCode, 1);
    EXPECT_NE(lRun.err.find("the demo needs an ultrasonic sensor on port 4"), std::string::npos)
        << lRun.err;
    EXPECT_EQ(lRun.out.find("driving"), std::string::npos) << lRun.out;
    EXPECT_EQ(lServed.brick->motor(0).power, 0);
}

} // namespace
