// What the tool leaves behind on the brick: motors stopped when it is interrupted, and nothing
// set going on a brick that cannot see.
#include "cli_run.h"
#include "nxc_compiler.h"
#include "served_brick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

constexpr std::uint8_t kRunning = 0x20;

// A served brick that answers every telegram a few ms late, so that a transfer of a few hundred
// telegrams takes seconds.
struct SlowServedBrick {
    std::shared_ptr<Sim::VirtualBrick> brick =
        std::make_shared<Sim::VirtualBrick>(std::make_shared<Sim::RealTimeClock>());
    OstrelTest::LoopbackPeer peer{[brick =
                                       brick](OstrelTest::LoopbackPeer& vPeer,
                                              const OstrelTest::LoopbackPeer::Bytes& vTelegram) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::uint8_t lReply[64];
        const std::size_t lSize = brick->handleTelegram(vTelegram.data(), vTelegram.size(), lReply);
        if (lSize > 0) {
            vPeer.sendFrame(OstrelTest::LoopbackPeer::Bytes(lReply, lReply + lSize));
        }
    }};
};

using Clock = std::chrono::steady_clock;

// Ctrl-C (or SIGTERM) in each command that waits: the tool ends well within a second of the
// signal, where the command would otherwise run for minutes, with 128 plus the signal's number,
// a message, and every motor it set going read back as stopped.
TEST(ToolSafetyTest, EveryWaitingCommandEndsPromptlyOnASignalAndLeavesTheMotorsStopped) {
    char lLocal[] = "/tmp/ostrel-push-XXXXXX";
    const int lFd = ::mkstemp(lLocal);
    ASSERT_GE(lFd, 0);
    const std::vector<char> lBytes(40000, 'x');
    ASSERT_EQ(::write(lFd, lBytes.data(), lBytes.size()), static_cast<ssize_t>(lBytes.size()));
    ::close(lFd);

    const std::string lRecording = std::string(lLocal) + ".csv";

    struct Case {
        std::vector<std::string> arguments;
        int signal;
        int motorPort; // the motor whose running sends the signal; -1: after 300 ms
        std::string message;
    };
    const std::vector<Case> lCases{
        {{"motor", "A", "forward", "50", "--degrees", "100000", "--wait"},
         SIGINT,
         0,
         "ostrel: interrupted; stopped motor A (braked, then coasting)\n"},
        {{"drive", "forward", "60", "--degrees", "100000", "--wait"},
         SIGINT,
         1,
         "ostrel: interrupted; stopped drive B+C (braked, then coasting)\n"},
        {{"drive", "forward", "60", "--degrees", "100000", "--brake"},
         SIGTERM,
         1,
         "ostrel: interrupted; stopped drive B+C (braked, then coasting)\n"},
        {{"watch", "A", "--interval", "20"}, SIGINT, -1, ""},
        // Ctrl-C is how a recording without --duration ends: its file is still written.
        {{"record", "A", "--interval", "20", "--out", lRecording}, SIGINT, -1, ""},
        {{"files", "push", lLocal, "big.dat"},
         SIGINT,
         -1,
         "ostrel: interrupted; removed the partly written 'big.dat'\n"},
    };
    // A program that drives forever, followed by `program run` until Ctrl-C stops it.
    char lFolder[] = "/tmp/ostrel-run-XXXXXX";
    ASSERT_NE(::mkdtemp(lFolder), nullptr);
    const std::string lProgram = std::string(lFolder) + "/spin.rxe";
    std::string lErrors;
    const auto lCompiled =
        OstrelTest::haveNbc()
            ? OstrelTest::compileNxc("task main() { OnFwd(OUT_A, 50); while (true) Wait(100); }",
                                     lErrors)
            : std::nullopt;
    auto lAll = lCases;
    if (lCompiled) {
        std::ofstream(lProgram, std::ios::binary)
            .write(reinterpret_cast<const char*>(lCompiled->rxe.data()),
                   static_cast<std::streamsize>(lCompiled->rxe.size()));
        lAll.push_back({{"program", "run", lProgram, "--wait"},
                        SIGINT,
                        0,
                        "ostrel: interrupted; stopped motor A, B, C (braked, then coasting)\n"});
    }
    for (const Case& lCase : lAll) {
        SCOPED_TRACE(lCase.arguments.front() + " " + lCase.arguments[1] + ", signal " +
                     std::to_string(lCase.signal));
        SlowServedBrick lServed;
        std::atomic<bool> lSent{false};
        Clock::time_point lSentAt;
        std::thread lSignal([&] {
            if (lCase.motorPort >= 0) {
                for (int lTry = 0;
                     lTry < 500 && lServed.brick->motor(lCase.motorPort).runState != kRunning;
                     ++lTry) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            lSentAt = Clock::now();
            lSent = true;
            ::kill(::getpid(), lCase.signal);
        });
        auto lArguments = lCase.arguments;
        lArguments.insert(lArguments.end(), {"--link", lServed.peer.uri()});
        const CliRun lRun = runCli(lArguments);
        const auto lEndedAt = Clock::now();
        lSignal.join();
        ASSERT_TRUE(lSent.load());
        EXPECT_LT(lEndedAt - lSentAt, std::chrono::seconds(1));
        EXPECT_EQ(lRun.exitCode, 128 + lCase.signal) << lRun.err;
        if (!lCase.message.empty()) {
            EXPECT_EQ(lRun.err, lCase.message);
        }
        // The last stops need no reply: the slow brick may still be taking them in.
        const auto lIdle = [&lServed] {
            for (int lPort = 0; lPort < 3; ++lPort) {
                if (lServed.brick->motor(lPort).runState != 0 ||
                    lServed.brick->motor(lPort).power != 0) {
                    return false;
                }
            }
            return true;
        };
        for (int lTry = 0; lTry < 100 && !lIdle(); ++lTry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(lIdle());
        for (const auto& lFile : lServed.brick->files()) {
            EXPECT_NE(lFile.name, "big.dat");
        }
    }
    std::ifstream lRecorded(lRecording);
    std::string lHeader;
    EXPECT_TRUE(std::getline(lRecorded, lHeader));
    EXPECT_EQ(lHeader, "ms,motorA_degrees");
    ::unlink(lRecording.c_str());
    ::unlink(lLocal);
    ::unlink(lProgram.c_str());
    ::rmdir(lFolder);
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
