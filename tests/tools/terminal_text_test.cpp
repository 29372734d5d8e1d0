// Text a brick hands over (its name, file names, mailbox messages, program names) reaches the
// terminal with its control characters shown, never obeyed; --json escapes them as JSON does.
#include "cli_run.h"
#include "served_brick.h"
#include "support/terminal_text.h"

#include <gtest/gtest.h>

using OstrelTest::runCli;

namespace {

TEST(TerminalTextTest, ControlCharactersAreShownNotObeyed) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Tabs, line ends and whole UTF-8 characters pass unchanged. Other control characters are
    // written out, as are bytes that form no valid UTF-8, such as the overlong E0 80 80. A plain
    // literal ends at its first zero, so "nul\0end" is just "nul"; the one with length 7 keeps the
    // zero. The "csi" literal is split because "31" would otherwise be read as part of the hex
    // escape.
    const Case kCases[] = {
        {"plain words\tand a tab\nand a line", "plain words\tand a tab\nand a line"},
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"over\rwrite", "over\\x0Dwrite"},
        {"nul\0end", "nul"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009B31m"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa4\x96", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa4\x96"},
        {"\xc3\xa9\xff\xc3", "\xc3\xa9\\xFF\\xC3"},
        {"\xe0\x80\x80", "\\xE0\\x80\\x80"},
    };
    for (const Case& lCase : kCases) {
        EXPECT_EQ(Cli::terminalText(lCase.text), lCase.shown) << lCase.shown;
    }
}

TEST(TerminalTextTest, WhatABrickSaysIsShownSafelyAndKeptWholeInJson) {
    OstrelTest::ServedBrick lServed;
    const std::string lLink = lServed.uri();
    ASSERT_TRUE(lServed.brick->setName("X\x1b]0;t\x07"));
    ASSERT_TRUE(lServed.brick->putFile("a\x1b[2Jb.txt", {'x'}));
    for (const auto& lFile : lServed.brick->files()) {
        if (lFile.name == "Demo.rxe") {
            // Demo.rxe's contents under a name with an escape sequence give a program the brick
            // can really run. It has to be running before the cases below, since `message read`
            // fails without a program.
            ASSERT_TRUE(lServed.brick->putFile("c\x1b[2Jd.rxe", lFile.contents));
        }
    }
    ASSERT_TRUE(lServed.brick->runProgram("c\x1b[2Jd.rxe"));
    ASSERT_TRUE(lServed.brick->postMessage(10, "m\x1b[8m"));
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
        std::string json;
    };
    const Case kCases[] = {
        {{"info"}, "X\\x1B]0;t\\x07", "X\\u001b]0;t\\u0007"},
        {{"files", "ls"}, "a\\x1B[2Jb.txt", "a\\u001b[2Jb.txt"},
        {{"message", "read", "10", "--keep"}, "m\\x1B[8m", "m\\u001b[8m"},
        {{"program", "current"}, "c\\x1B[2Jd.rxe", "c\\u001b[2Jd.rxe"},
    };
    for (const Case& lCase : kCases) {
        std::vector<std::string> lArguments = lCase.arguments;
        lArguments.insert(lArguments.end(), {"--link", lLink});
        const auto lText = runCli(lArguments);
        // No raw escape may appear anywhere in the output, not only in the part compared next.
        EXPECT_EQ(lText.out.find('\x1b'), std::string::npos) << lText.out;
        EXPECT_NE(lText.out.find(lCase.text), std::string::npos) << lText.out << lText.err;
        lArguments.push_back("--json");
        const auto lJson = runCli(lArguments);
        EXPECT_NE(lJson.out.find(lCase.json), std::string::npos) << lJson.out << lJson.err;
    }
}

} // namespace
