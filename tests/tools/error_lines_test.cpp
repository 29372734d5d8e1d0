// Every error of the tool in one form, "ostrel: <what went wrong, naming the thing>", whether
// the parser, a check of the tool or the brick refused; the brick's status byte stays in the
// JSON error.
#include "cli_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using OstrelTest::CliRun;
using OstrelTest::runCli;

namespace {

// Each row runs the tool on a virtual brick and compares the exit code and the first error line
// word for word. Code 1 stands for a request that could not be carried out on the brick, code 2
// for arguments that were refused.
TEST(ErrorLinesTest, EachErrorIsOneLineNamingTheThing) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char lBig[] = "/tmp/ostrel-big-XXXXXX";
    const int lFd = ::mkstemp(lBig);
    // Stopping here leaves nothing behind, since no file was made.
    ASSERT_GE(lFd, 0);
    ::close(lFd);
    // The 100000 bytes are 97.7 KB of 1024 bytes, which the message rounds up to 98 KB, more than
    // the 79 KB free. The unnamed stream is closed at the end of this statement, so the file is
    // complete before the tool reads it.
    std::ofstream(lBig, std::ios::binary) << std::string(100000, 'x');
    // The line is given without the "ostrel: " in front, which the check below adds.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string line;
    };
    // The table copies the path in lBig, so it has to come after mkstemp has filled in the name.
    const Case lCases[] = {
        {{"program", "start", "Nope.rxe"},
         1,
         "no program named Nope.rxe on the brick; `ostrel files ls '*.rxe'` lists the programs"},
        {{"program", "stop"}, 1, "no program is running on the brick"},
        {{"sound", "Woops.rso"},
         1,
         "Woops.rso is not on the brick; `ostrel files ls '*.rso'` lists the sounds"},
        {{"files", "rm", "Nope.rxe"},
         1,
         "no file named Nope.rxe on the brick; `ostrel files ls` lists them"},
        {{"files", "push", lBig, "Rover.rxe"},
         1,
         "not enough free flash for Rover.rxe (98 KB needed, 79 KB free); `ostrel files rm "
         "NAME` makes room"},
        {{"message", "read", "3"},
         1,
         "no program is running on the brick to exchange messages with; `ostrel program start "
         "NAME` starts one"},
        {{"info", "--jsn"}, 2, "unknown option `--jsn` for `ostrel info`; did you mean `--json`?"},
        {{"motor", "A", "forward", "50", "--degree", "90"},
         2,
         "unknown option `--degree` for `ostrel motor forward`; did you mean `--degrees`?"},
        {{"drive", "forward", "50", "--turn", "150"},
         2,
         "--turn: must be a whole number from -100 to 100, not '150'"},
        {{"drive", "forward", "-50"},
         2,
         "POWER: must be a whole number from 0 to 100, not '-50'; to drive the other way use "
         "`backward` with a positive power"},
        {{"message", "send", "20", "hi"},
         2,
         "INBOX: must be a whole number from 0 to 19, not '20'"},
        {{"motor", "A", "forward"}, 2, "`ostrel motor forward` needs POWER"},
        {{"motor", "A", "forward", "50", "--brake"}, 2, "--brake needs --degrees as well"},
        {{"motor", "A", "forward", "50", "--degrees"}, 2, "--degrees needs a value"},
        {{"info", "now"}, 2, "`ostrel info` takes nothing more, not `now`"},
        {{"button", "lfet"},
         2,
         "BUTTON: must be left, right, enter or exit, not 'lfet'; did you mean `left`?"},
        {{"serve", "--port", "70000"},
         2,
         "--port: must be a whole number from 0 to 65535, not '70000'"},
        {{"watch", "1", "touch", "1", "light"},
         2,
         "port 1 is named twice; one port holds one sensor or motor"},
    };
    for (const auto& lCase : lCases) {
        auto lArguments = lCase.arguments;
        // The link goes in front of the command because some rows depend on how they end. In the
        // row that ends with --degrees, a link added behind it would no longer leave that option
        // last and without a value.
        lArguments.insert(lArguments.begin(), {"--link", "sim://"});
        const CliRun lRun = runCli(lArguments);
        EXPECT_EQ(lRun.exitCode, lCase.exitCode) << lCase.line;
        // Only the text before the first line break is compared. Without a line break find gives
        // npos, and substr then takes the whole text.
        EXPECT_EQ(lRun.err.substr(0, lRun.err.find('\n')), "ostrel: " + lCase.line);
        EXPECT_EQ(lRun.out, "");
    }
    // The checks in the loop are EXPECT and not ASSERT, so a failed row does not return from the
    // test before the file is removed.
    std::remove(lBig);
}

TEST(ErrorLinesTest, UnderJsonTheBrickStatusByteStaysInTheError) {
    // This is the same mistake as in the table above, and the error has the same words. Under
    // --json they become one object on the error stream, without the "ostrel: " in front, and its
    // code repeats the exit code.
    const CliRun lRefused = runCli({"sound", "Woops.rso", "--link", "sim://", "--json"});
    EXPECT_EQ(lRefused.exitCode, 1);
    EXPECT_EQ(lRefused.err, "{\"error\":\"Woops.rso is not on the brick; `ostrel files ls "
                            "'*.rso'` lists the sounds\",\"code\":1,\"brick_status\":\"0xC0\"}\n");
    // --json writes the readings as JSON lines, so it cannot go with --csv.
    const CliRun lBoth = runCli({"watch", "1", "touch", "--csv", "--json", "--link", "sim://"});
    EXPECT_EQ(lBoth.exitCode, 2);
    // This error has no brick_status, because the two options are refused by the tool and no brick
    // has answered.
    EXPECT_EQ(lBoth.err, "{\"error\":\"--csv and --json are two ways to write the readings; "
                         "give one\",\"code\":2}\n");
    EXPECT_EQ(lBoth.out, "");
}

TEST(ErrorLinesTest, NoBrickPointsToTheVirtualOne) {
    // The arguments are in order here, so the tool gets as far as connecting and fails there,
    // which has its own exit code 3.
    const CliRun lRun = runCli({"battery", "--link", "tcp://127.0.0.1:1"});
    EXPECT_EQ(lRun.exitCode, 3);
    // Only the end of the line is checked, from the semicolon to the line break. The words before
    // it, on why the connection failed, are left open.
    EXPECT_NE(lRun.err.find("; no brick at hand? use the virtual one: --link sim://, or `ostrel "
                            "sim` in one terminal and OSTREL_LINK=tcp://127.0.0.1:8765 in "
                            "another\n"),
              std::string::npos)
        << lRun.err;
}

} // namespace
