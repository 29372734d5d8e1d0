// What the tool says to a person who made a slip: the nearest command or value, plain words
// for numbers, hints for link URIs, and the same errors as JSON under --json.
#include "cli_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using OstrelTest::CliRun;
using OstrelTest::runCli;

namespace {

// Looks for each message anywhere in stderr, so a row may give only the part that matters. Most
// rows name no link, since their slips are found before a brick is needed.
TEST(ForgivingInputTest, SuggestsAndExplains) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // "forwrd" is close enough to a command to earn a suggestion, while "spin" resembles none and
    // gets the list instead. "Battery" shows that commands are matched by exact case, though the
    // hint sees past it. The serial link with two slashes is accepted as a URI and fails only on
    // opening, hence exit code 3 and not 2.
    const Case lCases[] = {
        {{"batery"}, 2, "unknown command `batery`; did you mean `battery`?"},
        {{"Battery"}, 2, "did you mean `battery`?"},
        {{"motor", "A", "spin", "50"},
         2,
         "unknown command `spin` for `ostrel motor`; it takes forward, backward, stop, count"},
        {{"motor", "A", "forwrd", "50"},
         2,
         "unknown command `forwrd` for `ostrel motor`; did you mean `forward`?"},
        {{"motor", "A"}, 2, "`ostrel motor` needs a command: forward, backward, stop, count"},
        {{"help", "motr"}, 2, "no command `motr`; did you mean `motor`?"},
        {{"sensor", "1", "lihgt"}, 2, "did you mean `light`?"},
        {{"motor", "A", "forward", "-50"},
         2,
         "must be a whole number from 0 to 100, not '-50'; to turn the other way use `backward`"},
        {{"motor", "A", "forward", "fast"}, 2, "must be a whole number from 0 to 100, not 'fast'"},
        {{"watch", "1", "light", "--count", "-1"},
         2,
         "must be a whole number from 0 to 1000000000, not '-1'"},
        {{"watch", "1", "lihgt"}, 2, "did you mean `light`?"},
        {{"battery", "--link", "/dev/ttyUSB0"},
         2,
         "'/dev/ttyUSB0' is a device path, not a link URI; use serial:///dev/ttyUSB0"},
        {{"battery", "--link", "serial://dev/nothing-here"},
         3,
         "a device path needs three slashes: serial:///dev/nothing-here"},
        {{"battery", "--link", "usb"}, 2, "did you mean `usb://`?"},
        {{"sensor", "4", "ultrasonic", "--link", "sim://"}, 1, "`ostrel sim` serves one"},
    };
    for (const auto& lCase : lCases) {
        const CliRun lRun = runCli(lCase.arguments);
        EXPECT_EQ(lRun.exitCode, lCase.exitCode) << lCase.arguments[0] << ": " << lRun.err;
        EXPECT_NE(lRun.err.find(lCase.message), std::string::npos) << lRun.err;
        EXPECT_EQ(lRun.out, "");
    }
}

// Holds for sensor types, unlike commands. The output has the type in small letters, whatever way
// it was typed.
TEST(ForgivingInputTest, NamesAreCaseInsensitive) {
    const CliRun lRun = runCli({"sensor", "1", "Touch", "--link", "sim://", "--json"});
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_EQ(lRun.out, "{\"port\":1,\"type\":\"touch\",\"value\":0}\n");
}

TEST(ForgivingInputTest, AnInvalidOstrelLinkSaysWhereItCameFrom) {
    ASSERT_EQ(::setenv("OSTREL_LINK", "foo://bar", 1), 0);
    // No --link here, as the link must come from the variable. It is unset again before the
    // checks, so later tests in this process do not inherit it.
    const CliRun lRun = runCli({"battery"});
    ::unsetenv("OSTREL_LINK");
    EXPECT_EQ(lRun.exitCode, 2);
    // The prefix names the variable together with its value, which tells the user that the bad
    // link was not typed on this command line.
    EXPECT_EQ(lRun.err.rfind("ostrel: OSTREL_LINK=foo://bar: ", 0), 0u) << lRun.err;
}

// --json stands last, first and in the middle, and must take effect even where the command itself
// is misspelled.
TEST(ForgivingInputTest, ErrorsUnderJsonAreOneJsonObjectWithTheExitCode) {
    const std::vector<std::string> lCases[] = {
        {"batery", "--json"},
        {"--json", "motor", "A", "forward", "101"},
        {"battery", "--json", "--link", "foo://bar"},
        {"sensor", "3", "color", "--json", "--link", "sim://"},
    };
    for (const auto& lArguments : lCases) {
        const CliRun lRun = runCli(lArguments);
        EXPECT_EQ(lRun.out, "");
        // With exceptions switched off, text that is not JSON gives a discarded value, which is no
        // object, so the ASSERT below can print the text. Anything extra after the object would
        // also make the parse fail.
        const auto lError = nlohmann::json::parse(lRun.err, nullptr, false);
        ASSERT_TRUE(lError.is_object()) << lRun.err;
        EXPECT_TRUE(lError["error"].is_string()) << lRun.err;
        // Compared with the actual exit code, not a fixed one, because the rows fail for different
        // reasons.
        EXPECT_EQ(lError["code"], lRun.exitCode) << lRun.err;
        EXPECT_NE(lRun.exitCode, 0);
    }
}

TEST(ForgivingInputTest, EveryHelpListsTheGlobalOptionsAndItsOwnExamplesOnly) {
    const CliRun lSim = runCli({"sim", "--help"});
    EXPECT_EQ(lSim.exitCode, 0);
    EXPECT_NE(lSim.out.find("--link URI|NAME"), std::string::npos) << lSim.out;
    // `ostrel info` is an example of another command; finding it here would mean that examples
    // leak from one help into the next.
    EXPECT_EQ(lSim.out.find("ostrel info"), std::string::npos) << lSim.out;
    const CliRun lForward = runCli({"motor", "A", "forward", "--help"});
    // The usage shows the placeholder PORT between the two command words, although the call named
    // port A.
    EXPECT_NE(lForward.out.find("ostrel motor PORT forward"), std::string::npos) << lForward.out;
    EXPECT_NE(lForward.out.find("--trace"), std::string::npos) << lForward.out;
    // `help watch` is the other way to reach a command's help, and it too has to bring that
    // command's own example.
    const CliRun lHelp = runCli({"help", "watch"});
    EXPECT_EQ(lHelp.exitCode, 0);
    EXPECT_NE(lHelp.out.find("ostrel watch 1 touch 3 light A"), std::string::npos) << lHelp.out;
}

} // namespace
