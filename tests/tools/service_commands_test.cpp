// keepalive, info, program, message, sound and files against the virtual brick: sim:// for a
// fresh brick, a served brick where state must last from one run of the tool to the next.
#include "cli_run.h"
#include "nxc_compiler.h"
#include "served_brick.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;
using OstrelTest::TempFolder;

namespace {

// Appends --link to the caller's arguments, so each test lists only the command it checks.
// vArguments is a copy, which leaves a table's own list unchanged for a second run. vTerminal is
// passed on to runCli; the tests that set it expect a progress bar or a redrawn screen in the
// output.
CliRun run(std::vector<std::string> vArguments, const std::string& vLink, bool vTerminal = false) {
    vArguments.insert(vArguments.end(), {"--link", vLink});
    return runCli(vArguments, vTerminal);
}

// Reads in binary mode, so every byte comes back unchanged. A file that cannot be opened gives an
// empty string, so a comparison with real contents fails instead of throwing.
std::string readAll(const std::string& vPath) {
    std::ifstream lFile(vPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(lFile), {});
}

// F_OK asks only whether the path is there, not whether it may be read or written.
bool exists(const std::string& vPath) { return ::access(vPath.c_str(), F_OK) == 0; }

TEST(ServiceCommandsTest, PrintTextAndJsonOnAFreshBrick) {
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
        std::string json;
    };
    // Each case runs twice, as text and with --json, and each run gets a fresh brick. The two
    // `set` cases therefore cannot disturb the volume and sleep limit that `info` and `keepalive`
    // expect, and the order of the cases does not matter.
    const Case lCases[] = {
        {{"keepalive"},
         "the brick sleeps after 10 min without a command\n",
         "{\"sleep_limit_ms\":600000}\n"},
        {{"program", "current"}, "no program is running\n", "{\"running\":false}\n"},
        {{"files", "ls", "*.rxe"},
         "   7460  Demo.rxe\n",
         "{\"name\":\"Demo.rxe\",\"size\":7460}\n"},
        {{"sound", "! Click.rso"},
         "playing ! Click.rso\n",
         "{\"file\":\"! Click.rso\",\"loop\":false}\n"},
        {{"info"},
         "name:       NXT\naddress:    00:16:53:0A:7E:51\nfirmware:   1.29 (protocol 1.124)\n"
         "battery:    7800 mV\nfree flash: 81752 bytes\nsignal:     0\nvolume:     4 of 4\n"
         "sleeps:     after 10 min\n",
         "{\"name\":\"NXT\",\"address\":\"00:16:53:0A:7E:51\",\"firmware\":\"1.29\","
         "\"protocol\":\"1.124\",\"millivolts\":7800,\"free_flash\":81752,"
         "\"signal_strength\":0,\"volume\":4,\"sleep_limit_ms\":600000}\n"},
        {{"set", "volume", "2"}, "volume 2 of 4\n", "{\"volume\":2}\n"},
        {{"set", "sleep", "0"}, "the brick never sleeps\n", "{\"sleep_limit_ms\":0}\n"},
    };
    for (const Case& lCase : lCases) {
        const CliRun lText = run(lCase.arguments, "sim://");
        EXPECT_EQ(lText.exitCode, 0) << lText.err;
        EXPECT_EQ(lText.out, lCase.text);
        // The case is const, so --json goes onto a copy; run() then puts --link after it.
        auto lJsonArguments = lCase.arguments;
        lJsonArguments.push_back("--json");
        const CliRun lJson = run(lJsonArguments, "sim://");
        EXPECT_EQ(lJson.exitCode, 0) << lJson.err;
        EXPECT_EQ(lJson.out, lCase.json);
    }
    // With --json each file is one line, so counting newlines counts the files.
    // BadInputIsRefusedBeforeTheBrickIsTouched relies on the same ten.
    const std::string lAll = run({"files", "ls", "--json"}, "sim://").out;
    EXPECT_EQ(std::count(lAll.begin(), lAll.end(), '\n'), 10) << lAll;
}

TEST(ServiceCommandsTest, ProgramsAndMailboxesAcrossRuns) {
    // One brick serves the whole test, so the order of the steps matters: each run of the tool
    // meets the state the last one left. Messages need the program started below, and stopping it
    // near the end is what makes the last read fail.
    ServedBrick lServed;
    const std::string lLink = lServed.uri();
    EXPECT_EQ(run({"program", "stop"}, lLink).err, "ostrel: no program is running on the brick\n");
    EXPECT_EQ(run({"program", "start", "Demo.rxe", "--json"}, lLink).out,
              "{\"started\":\"Demo.rxe\"}\n");
    EXPECT_EQ(run({"program", "current", "--json"}, lLink).out,
              "{\"running\":true,\"program\":\"Demo.rxe\"}\n");
    EXPECT_EQ(run({"message", "send", "0", "go left", "--json"}, lLink).out,
              "{\"inbox\":0,\"message\":\"go left\"}\n");
    // Looks into the brick's own mailbox: the tool's output alone would only show what it meant to
    // send.
    EXPECT_EQ(lServed.brick->messages(0), (std::vector<std::string>{"go left"}));

    // Fills queue 10 from the brick's side, as a program's answer would. The read with --keep
    // leaves the message there; the plain read after it prints the same message and takes it away,
    // so the later read of queue 10 finds it empty.
    ASSERT_TRUE(lServed.brick->postMessage(10, "done"));
    EXPECT_EQ(run({"message", "read", "10", "--keep", "--json"}, lLink).out,
              "{\"queue\":10,\"message\":\"done\",\"bytes\":[100,111,110,101]}\n");
    EXPECT_EQ(run({"message", "read", "10"}, lLink).out, "done\n");
    // A program's number: 4 bytes holding zeros, whole in the bytes and read as the number.
    const std::uint8_t lNumber[] = {0x00, 0x09, 11, 5, 0x5A, 0x00, 0x00, 0x00, 0x00};
    // The 5 in the telegram counts the four value bytes and a closing zero. As text the message
    // ends at its first zero, which leaves "Z" (0x5A), while the bytes list still shows all four.
    std::uint8_t lReply[64];
    ASSERT_EQ(lServed.brick->handleTelegram(lNumber, sizeof lNumber, lReply), 3u);
    EXPECT_EQ(run({"message", "read", "11", "--keep", "--json"}, lLink).out,
              "{\"queue\":11,\"message\":\"Z\",\"bytes\":[90,0,0,0]}\n");
    // The four bytes are read lowest first: 90, 0, 0, 0 makes 90. --keep leaves the message for
    // the next read, which has no --keep and empties the queue before "hi" is posted.
    EXPECT_EQ(run({"message", "read", "11", "--keep", "--number"}, lLink).out, "90\n");
    EXPECT_EQ(run({"message", "read", "11", "--number", "--json"}, lLink).out,
              "{\"queue\":11,\"number\":90}\n");
    // Two bytes are neither a four-byte number nor a one-byte logic value, so --number reports the
    // size instead of making up a value.
    ASSERT_TRUE(lServed.brick->postMessage(11, "hi"));
    EXPECT_EQ(run({"message", "read", "11", "--number"}, lLink).err,
              "ostrel: the message in queue 11 has 2 bytes: a number has 4 (a logic value 1)\n");
    // An empty queue is a normal answer, not a failure: the exit code stays 0, and JSON says
    // "empty" where a message would stand.
    const CliRun lEmpty = run({"message", "read", "10", "--json"}, lLink);
    EXPECT_EQ(lEmpty.exitCode, 0);
    EXPECT_EQ(lEmpty.out, "{\"queue\":10,\"empty\":true}\n");

    EXPECT_EQ(run({"program", "stop"}, lLink).out, "program stopped\n");
    // The same queue as above, but now no program is running. That is an error with exit code 1,
    // so a caller can tell it from an empty queue.
    const CliRun lNoProgram = run({"message", "read", "10"}, lLink);
    EXPECT_EQ(lNoProgram.exitCode, 1);
    EXPECT_EQ(lNoProgram.err,
              "ostrel: no program is running on the brick to exchange messages with; "
              "`ostrel program start NAME` starts one\n");
    EXPECT_EQ(run({"program", "start", "Nothing.rxe"}, lLink).exitCode, 1);
}

TEST(ServiceCommandsTest, ProgramRunCompilesPushesAndStartsAnNxcProgram) {
    OSTREL_REQUIRE_NBC();
    // Brick time moves only when something passes it: the served brick does so with each answer,
    // and the test does so itself below. The program's progress then does not depend on the speed
    // of the machine.
    auto lClock = std::make_shared<Sim::ManualClock>();
    ServedBrick lServed(lClock);
    const std::string lLink = lServed.uri();
    const std::string lSource = std::string(OSTREL_EXAMPLES_DIR) + "/nxc/mailbox_echo.nxc";
    const CliRun lRun = run({"program", "run", lSource, "--json"}, lLink);
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err;
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The text stops before the size, which leaves the compiled file's length open.
    EXPECT_EQ(lRun.out.rfind("{\"started\":\"mailbox_echo.rxe\",\"size\":", 0), 0u) << lRun.out;
    EXPECT_NE(lRun.out.find("\"compiled\":true"), std::string::npos) << lRun.out;
    EXPECT_EQ(lServed.brick->currentProgram(), "mailbox_echo.rxe");
    EXPECT_EQ(run({"message", "send", "0", "hi"}, lLink).exitCode, 0);
    // Gives the program brick time to take the message from inbox 0 and put its echo in queue 10.
    // Without it the read could come before the answer.
    lClock->pass(std::chrono::milliseconds(50));
    EXPECT_EQ(run({"message", "read", "10"}, lLink).out, "ECHO hi\n");

    // Again over the running program and its file; then a file that is no program.
    EXPECT_EQ(run({"program", "run", lSource}, lLink).exitCode, 0);
    EXPECT_EQ(lServed.brick->currentProgram(), "mailbox_echo.rxe");
    // Nothing here creates notes.txt, yet the error is about the kind of file, not a missing one:
    // the name is judged first. Exit code 2 marks wrong usage, as against 1 for a command that
    // failed.
    const CliRun lNotAProgram = run({"program", "run", "notes.txt"}, lLink);
    EXPECT_EQ(lNotAProgram.exitCode, 2);
    EXPECT_EQ(lNotAProgram.err, "ostrel: 'notes.txt' is no program: give an .nxc or .rxe file\n");
    TempFolder lFolder;
    std::FILE* lBroken = std::fopen(lFolder.path("broken.nxc").c_str(), "w");
    ASSERT_NE(lBroken, nullptr);
    std::fputs("task main() { undefined_call(); }\n", lBroken);
    // Closing writes the buffered source to disk, so it has to happen before the tool hands the
    // file to nbc.
    std::fclose(lBroken);
    const CliRun lFailed = run({"program", "run", lFolder.path("broken.nxc")}, lLink);
    EXPECT_EQ(lFailed.exitCode, 1);
    EXPECT_NE(lFailed.err.find("nbc could not compile"), std::string::npos) << lFailed.err;
    // nbc's messages name the file as the user gave it, not the temporary one compiled into.
    EXPECT_NE(lFailed.err.find("File \"" + lFolder.path("broken.nxc") + "\" ; line"),
              std::string::npos)
        << lFailed.err;
    EXPECT_EQ(lFailed.err.find("ostrel-program-"), std::string::npos) << lFailed.err;
    EXPECT_EQ(lFailed.out, "");
}

// Writes NXC source into the folder and returns its path.
std::string nxcFile(const TempFolder& vFolder, const std::string& vName, const char* vSource) {
    const std::string lPath = vFolder.path(vName);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The source is thus complete on disk before the path is returned.
    std::ofstream(lPath) << vSource << "\n";
    return lPath;
}

TEST(ServiceCommandsTest, ProgramRunFollowsTheProgramToItsEndAndSaysHowItEnded) {
    OSTREL_REQUIRE_NBC();
    // The served brick's clock moves with each exchange, so the program runs while the tool
    // asks after it, the same on any machine.
    auto lClock = std::make_shared<Sim::ManualClock>();
    ServedBrick lServed(lClock);
    const std::string lLink = lServed.uri();
    TempFolder lFolder;
    // Index 5 lies outside a[3], so the program starts well, waits 20 ms and then stops on an
    // error. The wait lets the tool see it running first.
    const std::string lFails =
        nxcFile(lFolder, "fails.nxc", "long a[3], x, i = 5; task main() { Wait(20); x = a[i]; }");
    // With --wait the exit code reports how the program ended, not just that it started: hence 1,
    // although the output begins with "started". Only the two ends of the JSON object are checked,
    // so the fields between them may vary.
    const CliRun lFailed = run({"program", "run", lFails, "--wait", "--json"}, lLink);
    EXPECT_EQ(lFailed.exitCode, 1) << lFailed.err;
    EXPECT_EQ(lFailed.out.rfind("{\"started\":\"fails.rxe\",", 0), 0u) << lFailed.out;
    EXPECT_NE(lFailed.out.find(",\"ended\":\"failed\"}\n"), std::string::npos) << lFailed.out;
    // While the brick shows the end, `program current` tells it too.
    EXPECT_EQ(run({"program", "current", "--json"}, lLink).out,
              "{\"running\":false,\"last\":\"fails.rxe\",\"ended\":\"failed\"}\n");
    EXPECT_EQ(run({"program", "current"}, lLink)
                  .out.rfind("no program is running; fails.rxe stopped on an error", 0),
              0u);
    // Two seconds of brick time take the brick past the moment when it still shows the end. From
    // then on the tool can name the program that ran last, but no longer says how it ended.
    lClock->pass(std::chrono::seconds(2));
    EXPECT_EQ(run({"program", "current"}, lLink).out,
              "no program is running; fails.rxe ran last\n");

    // On a terminal the brick's screen is drawn over and over until the program ends.
    const std::string lDraws = nxcFile(lFolder, "draws.nxc",
                                       "task main() { TextOut(0, LCD_LINE1, \"HELLO\"); "
                                       "RectOut(10, 10, 50, 20); Wait(100); }");
    // There is no --wait here: on a terminal `program run` follows the program to its end by
    // itself.
    const CliRun lShown = run({"program", "run", lDraws}, lLink, true);
    EXPECT_EQ(lShown.exitCode, 0) << lShown.err;
    // The output must begin by clearing the screen (ESC[2J) and moving the cursor to its top left
    // corner (ESC[H).
    EXPECT_EQ(lShown.out.rfind("\x1b[2J\x1b[H", 0), 0u);
    EXPECT_NE(lShown.out.find("draws.rxe running; Ctrl-C stops it"), std::string::npos);
    // U+2588 is the full block; finding one shows that pixels of the brick's screen were really
    // drawn.
    EXPECT_NE(lShown.out.find("\u2588"), std::string::npos);
    // Takes everything from the last carriage return on. ESC[K erases the rest of the "running"
    // line, so the closing message leaves none of it behind.
    EXPECT_EQ(lShown.out.substr(lShown.out.rfind('\r')), "\r\x1b[Kdraws.rxe ended\n");
}

TEST(ServiceCommandsTest, FilesPushListPullAndRemove) {
    ServedBrick lServed;
    const std::string lLink = lServed.uri();
    TempFolder lFolder;
    // The values step by 13 and wrap at 256: index 19 gives 247, index 20 gives 260, stored as 4.
    // As 13 is odd, every 256 bytes hold each byte value once, zeros and line ends included, so a
    // transfer that treats the file as text would show up in the comparison below.
    std::string lProgram(1500, '\0');
    for (std::size_t lIndex = 0; lIndex < lProgram.size(); ++lIndex) {
        lProgram[lIndex] = static_cast<char>(lIndex * 13);
    }
    std::ofstream(lFolder.path("Rover.rxe"), std::ios::binary) << lProgram;

    // Run as on a terminal, so progress is drawn over itself with carriage returns. Only the last
    // state is checked: a full bar, then the closing line.
    const CliRun lPushed = run({"files", "push", lFolder.path("Rover.rxe")}, lLink, true);
    EXPECT_EQ(lPushed.exitCode, 0) << lPushed.err;
    EXPECT_NE(lPushed.out.find("\rRover.rxe [##############################] 1500/1500 bytes\n"
                               "pushed Rover.rxe (1500 bytes)\n"),
              std::string::npos)
        << lPushed.out;
    // The file from the first push is still on the served brick, so a push without --force must
    // refuse to replace it.
    const CliRun lAgain = run({"files", "push", lFolder.path("Rover.rxe")}, lLink);
    EXPECT_EQ(lAgain.exitCode, 1);
    EXPECT_EQ(lAgain.err, "ostrel: Rover.rxe is already on the brick; --force replaces it\n");
    // Here the name on the brick is given as a second argument. The listing after it shows a
    // single Rover.rxe, so --force replaced the file and did not add another.
    EXPECT_EQ(
        run({"files", "push", lFolder.path("Rover.rxe"), "Rover.rxe", "--force", "--json"}, lLink)
            .out,
        "{\"name\":\"Rover.rxe\",\"size\":1500}\n");
    EXPECT_EQ(run({"files", "ls", "Rover.*", "--json"}, lLink).out,
              "{\"name\":\"Rover.rxe\",\"size\":1500}\n");

    const CliRun lPulled = run({"files", "pull", "Rover.rxe", lFolder.path("copy.rxe")}, lLink);
    EXPECT_EQ(lPulled.exitCode, 0) << lPulled.err;
    EXPECT_EQ(readAll(lFolder.path("copy.rxe")), lProgram);

    EXPECT_EQ(run({"files", "rm", "Rover.rxe", "--json"}, lLink).out,
              "{\"deleted\":\"Rover.rxe\"}\n");
    const CliRun lMissing = run({"files", "pull", "Rover.rxe", lFolder.path("gone.rxe")}, lLink);
    EXPECT_EQ(lMissing.exitCode, 1);
    EXPECT_EQ(lMissing.err,
              "ostrel: no file named Rover.rxe on the brick; `ostrel files ls` lists them\n");
    // A failed pull may leave neither the target nor a .part file beside it.
    EXPECT_FALSE(exists(lFolder.path("gone.rxe")));
    EXPECT_FALSE(exists(lFolder.path("gone.rxe.part")));
    // Each command above, the failed ones included, must have closed the handles it opened. The
    // brick has only 16, so leaked ones would in time block every file command.
    EXPECT_EQ(lServed.brick->openHandles(), 0);
}

// What the brick cannot hold or run is said as such: an endless or an oversized file is refused
// before it is read whole or written, an empty one because the brick could not open it again,
// and a program the brick cannot load is no program started.
TEST(ServiceCommandsTest, WhatTheBrickCannotHoldOrRunIsRefusedAndSaid) {
    ServedBrick lServed;
    const std::string lLink = lServed.uri();
    TempFolder lFolder;
    std::ofstream(lFolder.path("empty.txt")).close();
    // One byte more than the free flash. With the 81752 bytes that `info` shows on a fresh brick,
    // this makes 81753, far below 256 KB, so the file passes the check on whole flash and is
    // refused for lack of free space.
    std::ofstream(lFolder.path("big.dat")) << std::string(lServed.brick->freeFlash() + 1, 'x');
    struct Case {
        std::string local;
        std::string error;
    };
    // The last error stops at the bracket because figures follow it, so the loop compares only the
    // beginning of each message.
    const Case kCases[] = {
        {"/dev/zero", "ostrel: '/dev/zero' is larger than a brick's whole flash (256 KB)\n"},
        {lFolder.path("empty.txt"), "ostrel: '" + lFolder.path("empty.txt") +
                                        "' is empty: the brick would keep it but could never "
                                        "open it again\n"},
        {lFolder.path("big.dat"), "ostrel: not enough free flash for Z.dat ("},
    };
    // Taken before the pushes, so that the check after the loop also catches an empty or partly
    // written Z.dat left behind.
    const auto lBefore = lServed.brick->files().size();
    for (const Case& lCase : kCases) {
        const CliRun lPush = run({"files", "push", lCase.local, "Z.dat"}, lLink);
        EXPECT_EQ(lPush.exitCode, 1) << lCase.local;
        EXPECT_EQ(lPush.err.rfind(lCase.error, 0), 0u) << lPush.err;
    }
    EXPECT_EQ(lServed.brick->files().size(), lBefore);

    // Put straight into the brick, past the tool: four letters under a program's name, which the
    // brick can store but not load.
    ASSERT_TRUE(lServed.brick->putFile("Bad.rxe", {'n', 'o', 'p', 'e'}));
    const CliRun lStart = run({"program", "start", "Bad.rxe"}, lLink);
    EXPECT_EQ(lStart.exitCode, 1);
    EXPECT_EQ(lStart.out, "");
    EXPECT_EQ(
        lStart.err.rfind("ostrel: the brick could not run Bad.rxe: it stopped on an error", 0), 0u)
        << lStart.err;
}

// With every handle open (a program's, another client's), the brick cannot even look for a file:
// the tool says that, not that the file is missing.
TEST(ServiceCommandsTest, ABrickWithoutAFreeHandleIsSaidToHaveNone) {
    ServedBrick lServed;
    const std::string lLink = lServed.uri();
    // A search for "*.*". The bytes not listed are zero, which ends the pattern and fills its
    // 20-byte name field: 2 + 20 = 22.
    const std::uint8_t lFindFirst[22] = {0x01, 0x86, '*', '.', '*'};
    std::uint8_t lReply[64];
    // Each search that finds a file keeps a handle open, and none is closed here, so 16 rounds use
    // them all up. The size is checked first because the third reply byte, the status, is only
    // there in a longer reply; 0 means success.
    for (int lHandle = 0; lHandle < 16; ++lHandle) {
        ASSERT_GT(lServed.brick->handleTelegram(lFindFirst, sizeof lFindFirst, lReply), 2u);
        ASSERT_EQ(lReply[2], 0x00);
    }
    const CliRun lStart = run({"program", "start", "Demo.rxe"}, lLink);
    EXPECT_EQ(lStart.exitCode, 1);
    EXPECT_EQ(lStart.err, "ostrel: the brick has no free file handle to open Demo.rxe (all 16 are "
                          "open: a program's or other clients')\n");
    // Listing needs a handle for its search too, so it must fail as well rather than show an empty
    // brick.
    const CliRun lList = run({"files", "ls"}, lLink);
    EXPECT_EQ(lList.exitCode, 1);
    EXPECT_NE(lList.err.find("no free file handle (all 16 are open)"), std::string::npos)
        << lList.err;
}

TEST(ServiceCommandsTest, BadInputIsRefusedBeforeTheBrickIsTouched) {
    ServedBrick lServed;
    const std::string lLink = lServed.uri();
    // Each entry breaks one rule for input. The first name has 16 characters before its extension,
    // where the brick allows 15. "D*.rxe" mixes letters with a wildcard, while "*.rxe" and
    // "Rover.*" are accepted in other tests. The message of 59 characters is one too long, since
    // the closing zero needs a place as well.
    const std::vector<std::string> lUsage[] = {
        {"program", "start", "ABCDEFGHIJKLMNOP.rxe"},
        {"program", "start", "robots/Demo.rxe"},
        {"sound", ""},
        {"files", "rm", "Démo.rxe"},
        {"files", "ls", "D*.rxe"},
        {"files", "push", "/tmp/a-name-far-too-long-for-a-brick.rxe"},
        {"message", "send", "20", "hi"},
        {"message", "send", "0", std::string(59, 'x')},
        {"message", "read", "20"},
    };
    for (const auto& lArguments : lUsage) {
        const CliRun lRun = run(lArguments, lLink);
        EXPECT_EQ(lRun.exitCode, 2) << lArguments.back() << ": " << lRun.err;
        EXPECT_FALSE(lRun.err.empty());
    }
    // These arguments are well formed and it is this computer's files that fail, so the exit code
    // is 1, not 2.
    const CliRun lUnreadable = run({"files", "push", "/nonexistent/Rover.rxe"}, lLink);
    EXPECT_EQ(lUnreadable.exitCode, 1);
    EXPECT_EQ(lUnreadable.err,
              "ostrel: cannot read '/nonexistent/Rover.rxe': No such file or directory\n");
    const CliRun lUnwritable = run({"files", "pull", "Demo.rxe", "/nonexistent/Demo.rxe"}, lLink);
    EXPECT_EQ(lUnwritable.exitCode, 1);
    EXPECT_EQ(lUnwritable.err,
              "ostrel: cannot write '/nonexistent/Demo.rxe': No such file or directory\n");
    // Still the ten files of a fresh brick and no open handle, even after the pull of Demo.rxe,
    // which does exist on the brick but had nowhere to go.
    EXPECT_EQ(lServed.brick->files().size(), 10u);
    EXPECT_EQ(lServed.brick->openHandles(), 0);
}

TEST(ServiceCommandsTest, WatchKeepsTheBrickAwake) {
    const CliRun lRun =
        run({"watch", "1", "touch", "--count", "2", "--interval", "0", "--keep-alive", "--json"},
            "sim://");
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    // Two readings, each with its time: the keep-alives in between change nothing else.
    std::istringstream lLines(lRun.out);
    int lCount = 0;
    // The time differs from run to run, so only the text around it is compared. The count goes up
    // after each line, which makes it the number of lines once the loop ends.
    for (std::string lLine; std::getline(lLines, lLine); ++lCount) {
        EXPECT_EQ(lLine.rfind("{\"ms\":", 0), 0u) << lLine;
        EXPECT_NE(lLine.find(",\"readings\":[{\"port\":1,\"type\":\"touch\",\"value\":0}]}"),
                  std::string::npos)
            << lLine;
    }
    EXPECT_EQ(lCount, 2) << lRun.out;
}

} // namespace
