#include "protocol/deadline.h"
#include "raw_stream.h"
#include "vm/idle_program.h"

#include <ostrel/block.h>
#include <ostrel/serial_communication.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Only bounds how long a broken tool can make a test wait; a passing test never waits it out.
constexpr std::chrono::milliseconds kPatience{10000};

// The real ostrel binary as a child process, its standard input and output on pipes.
class OstrelProcess {
public:
    /// `vStderr`: where its standard error goes; -1 leaves it this process's.
    explicit OstrelProcess(const std::vector<std::string>& vArguments, int vStderr = -1) {
        // If either pipe cannot be made, lPid stays -1 and started() reports false. Close-on-exec
        // keeps these descriptors out of the child, and out of a second tool started later; a
        // stray copy of a write end there would hold back end of file.
        int lIn[2];
        int lOut[2];
        if (::pipe2(lIn, O_CLOEXEC) != 0 || ::pipe2(lOut, O_CLOEXEC) != 0) {
            return;
        }
        // The duplicates made by these actions do not carry the close-on-exec flag, so the child
        // keeps just its standard streams from the pipes.
        posix_spawn_file_actions_t lActions;
        posix_spawn_file_actions_init(&lActions);
        posix_spawn_file_actions_adddup2(&lActions, lIn[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&lActions, lOut[1], STDOUT_FILENO);
        if (vStderr >= 0) {
            posix_spawn_file_actions_adddup2(&lActions, vStderr, STDERR_FILENO);
        }
        std::vector<std::string> lArguments{OSTREL_CLI_PATH};
        lArguments.insert(lArguments.end(), vArguments.begin(), vArguments.end());
        // argv needs writable, null-terminated strings. The pointers are taken only after
        // lArguments is complete, because growing that vector could move the strings they point
        // into.
        std::vector<char*> lArgv;
        for (auto& lArgument : lArguments) {
            lArgv.push_back(lArgument.data());
        }
        lArgv.push_back(nullptr);
        // posix_spawn returns an error number rather than setting errno, and lPid has no defined
        // value after a failure, so it is put back to -1.
        if (::posix_spawn(&lPid, OSTREL_CLI_PATH, &lActions, nullptr, lArgv.data(), environ) != 0) {
            lPid = -1;
        }
        // The parent then drops the child's ends. While it held lOut[1] open, reading lStdout
        // could never reach end of file, and exitCode() would wait out its whole deadline.
        posix_spawn_file_actions_destroy(&lActions);
        ::close(lIn[0]);
        ::close(lOut[1]);
        lStdin = lIn[1];
        lStdout = lOut[0];
    }

    ~OstrelProcess() {
        // A pid of -1 must not reach kill(), which would take it as every process it may signal.
        // It is -1 when nothing was started or when exitCode() has already reaped the child.
        if (lPid > 0) {
            ::kill(lPid, SIGKILL);
            ::waitpid(lPid, nullptr, 0);
        }
        ::close(lStdin);
        ::close(lStdout);
    }

    bool started() const { return lPid > 0; }

    /// The next line the tool writes, without its line break.
    std::optional<std::string> readLine() {
        // One deadline covers the whole line, so output trickling in without a line break cannot
        // extend the wait.
        const auto lDeadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            const auto lBreak = lOutput.find('\n');
            if (lBreak != std::string::npos) {
                // Whatever follows the break stays buffered. If one read brings "listening on
                // ...\nserial device ...\n", this call returns the first line and the next call
                // returns the second without touching the pipe.
                std::string lLine = lOutput.substr(0, lBreak);
                lOutput.erase(0, lBreak + 1);
                return lLine;
            }
            if (!readSome(lDeadline)) {
                return std::nullopt;
            }
        }
    }

    bool writeLine(const std::string& vLine) {
        const std::string lText = vLine + "\n";
        return ::write(lStdin, lText.data(), lText.size()) == static_cast<ssize_t>(lText.size());
    }

    // Call this only on a started tool whose exit code has not been collected, since lPid is -1
    // otherwise.
    void signal(int vSignal) { ::kill(lPid, vSignal); }

    /// The exit code once the tool has ended (-1 when it did not end in time or was killed).
    int exitCode() {
        // The tool's standard output closes when it ends.
        const auto lDeadline = std::chrono::steady_clock::now() + kPatience;
        // Reading on until end of file also keeps the tool from blocking on a full output pipe
        // while it shuts down.
        while (readSome(lDeadline)) {
        }
        int lStatus = 0;
        // With time left, the output has closed and the exit is at hand, so a blocking wait is
        // used. Once the deadline has passed the tool may still be running, so WNOHANG only looks;
        // on -1 the pid is kept for the destructor to kill.
        if (::waitpid(lPid, &lStatus, Comm::timeLeft(lDeadline).count() > 0 ? 0 : WNOHANG) !=
            lPid) {
            return -1;
        }
        // The pid is free for reuse once reaped, so the destructor must not signal it.
        lPid = -1;
        return WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;
    }

private:
    // Appends one chunk to lOutput. False covers a timeout, an error and end of file alike;
    // callers do not tell them apart.
    bool readSome(std::chrono::steady_clock::time_point vDeadline) {
        pollfd lPoll{lStdout, POLLIN, 0};
        if (::poll(&lPoll, 1, static_cast<int>(Comm::timeLeft(vDeadline).count())) <= 0) {
            return false;
        }
        char lBytes[256];
        const ssize_t lRead = ::read(lStdout, lBytes, sizeof lBytes);
        if (lRead <= 0) {
            return false;
        }
        lOutput.append(lBytes, static_cast<std::size_t>(lRead));
        return true;
    }

    pid_t lPid = -1;
    int lStdin = -1;
    int lStdout = -1;
    std::string lOutput;
};

// The port of a "listening on tcp://127.0.0.1:PORT" line; 0 when the line is not one.
std::uint16_t listeningPort(const std::optional<std::string>& vLine) {
    const std::string lPrefix = "listening on tcp://127.0.0.1:";
    // rfind with position 0 matches only at the very start, which makes it a prefix test.
    if (!vLine || vLine->rfind(lPrefix, 0) != 0) {
        return 0;
    }
    return static_cast<std::uint16_t>(std::stoi(vLine->substr(lPrefix.size())));
}

TEST(SimCommandTest, ServesTheVirtualBrickUntilSigterm) {
    OstrelProcess lTool({"sim", "--port", "0", "--set", "battery 7.5"});
    ASSERT_TRUE(lTool.started());
    const auto lListening = lTool.readLine();
    const std::uint16_t lPort = listeningPort(lListening);
    ASSERT_NE(lPort, 0) << lListening.value_or("(nothing)");

    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lCommunication->openUri("tcp://127.0.0.1:" + std::to_string(lPort)))
        << lCommunication->lastOutcome().message;
    Ostrel::Block lBlock(lCommunication);
    EXPECT_EQ(lBlock.getBatteryLevel(), 7500);
    std::string lName;
    lBlock.getName(lName);
    EXPECT_EQ(lName, "NXT");

    // World lines typed while it runs are answered once applied.
    ASSERT_TRUE(lTool.writeLine("name Robo"));
    EXPECT_EQ(lTool.readLine(), "ok");
    lBlock.getName(lName);
    EXPECT_EQ(lName, "Robo");
    ASSERT_TRUE(lTool.writeLine("fly away"));
    EXPECT_EQ(lTool.readLine().value_or("").rfind("error: ", 0), 0u);

    lTool.signal(SIGTERM);
    EXPECT_EQ(lTool.exitCode(), 128 + SIGTERM);
}

// The text after `vPrefix` on a line that starts with it; "" when it does not.
std::string after(const std::optional<std::string>& vLine, const std::string& vPrefix) {
    return vLine && vLine->rfind(vPrefix, 0) == 0 ? vLine->substr(vPrefix.size()) : "";
}

bool servedOver(const std::string& vUri) {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openUri(vUri)) {
        return false;
    }
    Ostrel::Block(lCommunication).getBatteryLevel();
    return lCommunication->lastOutcome().ok();
}

// A key made for the server is shown once and kept in a file that is the user's alone; only a
// client that gives it is served, and the next start takes it from the file without showing it.
// A file others may read is refused.
TEST(SimCommandTest, AKeyFileKeepsTheKeyToItsUserAndOnlyItsHoldersAreServed) {
    char lFolder[] = "/tmp/ostrel-key-XXXXXX";
    ASSERT_NE(::mkdtemp(lFolder), nullptr);
    const std::string lFile = std::string(lFolder) + "/serve.key";
    std::string lLink;
    {
        OstrelProcess lTool({"sim", "--port", "0", "--key-file", lFile});
        ASSERT_TRUE(lTool.started());
        const std::uint16_t lPort = listeningPort(lTool.readLine());
        ASSERT_NE(lPort, 0);
        lLink = after(lTool.readLine(), "clients give the key: ");
        ASSERT_EQ(lLink.rfind("tcp://127.0.0.1:" + std::to_string(lPort) + "?key=", 0), 0u)
            << lLink;
        EXPECT_TRUE(servedOver(lLink));
        EXPECT_FALSE(servedOver("tcp://127.0.0.1:" + std::to_string(lPort)));
        EXPECT_FALSE(servedOver(lLink + "x"));
        lTool.signal(SIGTERM);
        EXPECT_EQ(lTool.exitCode(), 128 + SIGTERM);
    }
    struct stat lStatus {};
    ASSERT_EQ(::stat(lFile.c_str(), &lStatus), 0);
    EXPECT_EQ(lStatus.st_mode & 0777, 0600u);
    {
        OstrelProcess lAgain({"sim", "--port", "0", "--key-file", lFile});
        const std::uint16_t lPort = listeningPort(lAgain.readLine());
        ASSERT_NE(lPort, 0);
        EXPECT_EQ(after(lAgain.readLine(), "clients give the key: "),
                  "tcp://127.0.0.1:" + std::to_string(lPort) + "?key=KEY");
        const std::string lKey = lLink.substr(lLink.find("?key="));
        EXPECT_TRUE(servedOver("tcp://127.0.0.1:" + std::to_string(lPort) + lKey));
    }
    ASSERT_EQ(::chmod(lFile.c_str(), 0640), 0);
    OstrelProcess lRefused({"sim", "--port", "0", "--key-file", lFile});
    EXPECT_EQ(lRefused.exitCode(), 2);
    ::unlink(lFile.c_str());
    ::rmdir(lFolder);
}

// Reachable from the network, the server always asks a key, made now and shown once when none
// was given.
TEST(SimCommandTest, ServedBeyondLoopbackItAlwaysAsksAKey) {
    const int lQuiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    OstrelProcess lTool({"sim", "--port", "0", "--host", "0.0.0.0", "--json"}, lQuiet);
    ::close(lQuiet);
    ASSERT_TRUE(lTool.started());
    const std::string lLine = lTool.readLine().value_or("");
    const auto lAt = lLine.find("\"link\":\"tcp://0.0.0.0:");
    ASSERT_NE(lAt, std::string::npos) << lLine;
    std::string lLink = lLine.substr(lAt + 8);
    lLink = lLink.substr(0, lLink.find('"'));
    const std::string lLocal =
        "tcp://127.0.0.1" + lLink.substr(std::string("tcp://0.0.0.0").size());
    EXPECT_TRUE(servedOver(lLocal));
    EXPECT_FALSE(servedOver(lLocal.substr(0, lLocal.find('?'))));
}

TEST(SimCommandTest, ServesOnAPseudoTerminalUntilSigint) {
    OstrelProcess lTool({"sim", "--port", "0", "--pty", "--set", "battery 7.8"});
    ASSERT_TRUE(lTool.started());
    ASSERT_NE(listeningPort(lTool.readLine()), 0);
    const auto lDevice = lTool.readLine();
    const std::string lPrefix = "serial device ";
    ASSERT_TRUE(lDevice && lDevice->rfind(lPrefix, 0) == 0) << lDevice.value_or("(nothing)");

    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lCommunication->openUri("serial://" + lDevice->substr(lPrefix.size())))
        << lCommunication->lastOutcome().message;
    Ostrel::Block lBlock(lCommunication);
    EXPECT_EQ(lBlock.getBatteryLevel(), 7800);
    // The terminal stays served after a client closes it.
    lBlock.disconnect();
    ASSERT_TRUE(lCommunication->openUri("serial://" + lDevice->substr(lPrefix.size())));
    lBlock.setName("Serial");
    std::string lName;
    lBlock.getName(lName);
    EXPECT_EQ(lName, "Serial");

    lTool.signal(SIGINT);
    EXPECT_EQ(lTool.exitCode(), 128 + SIGINT);
}

TEST(SimCommandTest, ServesFilesProgramsAndMailboxesOverTcpAndPty) {
    OstrelProcess lTool({"sim", "--port", "0", "--pty", "--pace", "none"});
    ASSERT_TRUE(lTool.started());
    const std::uint16_t lPort = listeningPort(lTool.readLine());
    ASSERT_NE(lPort, 0);
    const auto lDevice = lTool.readLine();
    const std::string lPrefix = "serial device ";
    ASSERT_TRUE(lDevice && lDevice->rfind(lPrefix, 0) == 0) << lDevice.value_or("(nothing)");

    auto lTcp = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lTcp->openUri("tcp://127.0.0.1:" + std::to_string(lPort)));
    auto lPty = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lPty->openUri("serial://" + lDevice->substr(lPrefix.size())));
    Ostrel::Block lOverTcp(lTcp);
    Ostrel::Block lOverPty(lPty);

    // A program that runs, with a pattern in the code it never reaches to check the transfer.
    std::vector<std::uint8_t> lProgram = Sim::Vm::idleProgram(2000);
    for (std::size_t lIndex = 80; lIndex < lProgram.size(); ++lIndex) {
        lProgram[lIndex] = static_cast<std::uint8_t>(lIndex * 31);
    }
    ASSERT_TRUE(lOverTcp.files().upload("Rover.rxe", lProgram)) << lTcp->lastOutcome().message;
    EXPECT_EQ(lOverPty.files().download("Rover.rxe"), lProgram) << lPty->lastOutcome().message;

    EXPECT_TRUE(lOverPty.startProgram("Rover.rxe"));
    ASSERT_TRUE(lTool.writeLine("post 11 ready"));
    EXPECT_EQ(lTool.readLine(), "ok");
    std::string lMessage;
    EXPECT_TRUE(lOverTcp.readMessage(11, lMessage));
    EXPECT_EQ(lMessage, "ready");
    EXPECT_TRUE(lOverTcp.writeMessage(1, "go"));
    std::string lRunning;
    EXPECT_TRUE(lOverPty.getCurrentProgramName(lRunning));
    EXPECT_EQ(lRunning, "Rover.rxe");

    lTool.signal(SIGTERM);
    EXPECT_EQ(lTool.exitCode(), 128 + SIGTERM);
}

TEST(SimCommandTest, AWorldThatCannotBeSetEndsItWithAUsageError) {
    for (const std::vector<std::string>& lArguments :
         {std::vector<std::string>{"sim", "--port", "0", "--set", "plug 9 touch"},
          {"sim", "--port", "0", "--scenario", "/nonexistent/world.txt"},
          {"sim", "--port", "0", "--scenario", "/tmp"},
          {"sim", "--port", "0", "--scenario", "/dev/zero"}}) {
        OstrelProcess lTool(lArguments);
        ASSERT_TRUE(lTool.started());
        EXPECT_EQ(lTool.exitCode(), 2) << lArguments.back();
    }
}

// Its log on a pipe whose reader has gone (SIGPIPE at the first line) or that nobody drains
// (full after some hundred lines): neither ends nor stalls the server.
TEST(SimCommandTest, ALogNobodyReadsNeitherEndsNorStallsServing) {
    for (const bool lReaderGone : {true, false}) {
        int lLog[2];
        ASSERT_EQ(::pipe2(lLog, O_CLOEXEC), 0);
        OstrelProcess lTool({"sim", "--port", "0", "--verbose"}, lLog[1]);
        ::close(lLog[1]);
        if (lReaderGone) {
            ::close(lLog[0]);
        }
        const std::uint16_t lPort = listeningPort(lTool.readLine());
        ASSERT_NE(lPort, 0);
        // Two log lines each, well beyond what a pipe holds.
        for (int lConnection = 0; lConnection < 1000; ++lConnection) {
            OstrelTest::RawStream::connectTcp(lPort).close();
        }
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        ASSERT_TRUE(lCommunication->openUri("tcp://127.0.0.1:" + std::to_string(lPort)));
        EXPECT_EQ(Ostrel::Block(lCommunication).getBatteryLevel(), 7800) << lReaderGone;
        lTool.signal(SIGTERM);
        EXPECT_EQ(lTool.exitCode(), 128 + SIGTERM) << lReaderGone;
        if (!lReaderGone) {
            ::close(lLog[0]);
        }
    }
}

// A virtual brick served by `ostrel serve --link sim://`, and a second tool relaying to it.
class ServeCommandTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    static std::string tcp(std::uint16_t vPort) {
        return "tcp://127.0.0.1:" + std::to_string(vPort);
    }

    void SetUp() override {
        // The brick was started as a member before SetUp runs, and its port must be known before
        // the relay can be given its link. A failed assertion here skips the test body, so lRelay
        // is set whenever a test uses it.
        lBrickPort = listeningPort(lBrick.readLine());
        ASSERT_NE(lBrickPort, 0);
        lRelay = std::make_unique<OstrelProcess>(
            std::vector<std::string>{"serve", "--link", tcp(lBrickPort), "--port", "0"});
        lRelayPort = listeningPort(lRelay->readLine());
        ASSERT_NE(lRelayPort, 0);
    }

    const Bytes kBattery{0x00, 0x0B};
    // The level is the last two bytes, low byte first: 0x1D4C is 7500, matching the 7.5 volts the
    // brick is started with.
    const Bytes kBatteryReply{0x02, 0x0B, 0x00, 0x4C, 0x1D};
    const Bytes kOutputState{0x00, 0x06, 0x01};
    // Declared before lRelay, so it is destroyed after it and the relay goes first.
    OstrelProcess lBrick{{"serve", "--link", "sim://", "--port", "0", "--set", "battery 7.5"}};
    std::unique_ptr<OstrelProcess> lRelay;
    std::uint16_t lBrickPort = 0;
    std::uint16_t lRelayPort = 0;
};

TEST_F(ServeCommandTest, InterleavedClientsGetTheirOwnRepliesByteForByte) {
    Bytes lOutputStateReply(25, 0x00);
    lOutputStateReply[0] = 0x02;
    lOutputStateReply[1] = 0x06;
    lOutputStateReply[3] = 0x01;
    // Both ports are held to the same expected bytes, so the relay may not alter a reply.
    for (const std::uint16_t lPort : {lBrickPort, lRelayPort}) {
        auto lFirst = OstrelTest::RawStream::connectTcp(lPort);
        auto lSecond = OstrelTest::RawStream::connectTcp(lPort);
        // A tone wants no reply and gets none: the first reply is the battery's.
        ASSERT_TRUE(lFirst.writeFrame({0x80, 0x03, 0xB8, 0x01, 0x64, 0x00}));
        ASSERT_TRUE(lFirst.writeFrame(kBattery));
        ASSERT_TRUE(lSecond.writeFrame(kOutputState));
        // The second client is read first although it asked last, so its reply must arrive while
        // the first client's is still unread.
        EXPECT_EQ(lSecond.readFrame(kPatience), lOutputStateReply) << lPort;
        EXPECT_EQ(lFirst.readFrame(kPatience), kBatteryReply) << lPort;
    }
}

TEST_F(ServeCommandTest, ARelayOutlivesAClientLeavingMidExchangeButNotItsBrick) {
    auto lLeaving = OstrelTest::RawStream::connectTcp(lRelayPort);
    ASSERT_TRUE(lLeaving.writeFrame(kBattery));
    lLeaving.close();
    auto lStaying = OstrelTest::RawStream::connectTcp(lRelayPort);
    ASSERT_TRUE(lStaying.writeFrame(kBattery));
    EXPECT_EQ(lStaying.readFrame(kPatience), kBatteryReply);

    lBrick.signal(SIGTERM);
    EXPECT_EQ(lBrick.exitCode(), 128 + SIGTERM);
    // The relay notices at its next exchange, and closes every connection.
    ASSERT_TRUE(lStaying.writeFrame(kBattery));
    EXPECT_EQ(lStaying.readFrame(kPatience), std::nullopt);
    EXPECT_TRUE(lStaying.waitClosed(kPatience));
    EXPECT_EQ(lRelay->exitCode(), 1);
}

} // namespace
