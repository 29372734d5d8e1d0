// screen and button against a served virtual brick: the terminal's half blocks, the JSON rows,
// the PNG, and presses that walk the brick's menus.
#include "cli_run.h"
#include "served_brick.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

// Runs the screen and button commands against a served virtual brick and compares the results with
// the brick's own state, which the tests can read directly. For the screen, rowsOf() unpacks the
// brick's pixels into the rows that the JSON output must show. For the buttons, presses sent
// through the tool must change the running program or the screen on the brick. Separate runs share
// the brick, so each press starts from the menu the last one reached.
CliRun run(std::vector<std::string> vArguments, const std::string& vLink) {
    vArguments.insert(vArguments.end(), {"--link", vLink});
    return runCli(vArguments);
}

// The screen as the brick holds it, row by row: "1" for a dark pixel.
std::vector<std::string> rowsOf(const Sim::ScreenPages& vPages) {
    std::vector<std::string> lRows;
    for (int lY = 0; lY < 64; ++lY) {
        std::string lRow;
        for (int lX = 0; lX < 100; ++lX) {
            // A byte holds eight pixels of one column, the topmost in its lowest bit, and 100
            // bytes make a band eight rows high. The pixel at x 5, y 10 is bit 2 of byte 10 / 8 *
            // 100 + 5 = 105.
            lRow +=
                (vPages[static_cast<std::size_t>(lY / 8 * 100 + lX)] >> (lY % 8)) & 1 ? '1' : '0';
        }
        lRows.push_back(lRow);
    }
    return lRows;
}

TEST(ScreenCommandsTest, ShowsTheScreenAsJsonRowsHalfBlocksAndAPng) {
    ServedBrick lServed;
    ASSERT_TRUE(lServed.brick->setName("Rover"));
    const auto lExpected = rowsOf(lServed.brick->screen());

    const CliRun lJson = run({"screen", "--json"}, lServed.uri());
    ASSERT_EQ(lJson.exitCode, 0) << lJson.err;
    const auto lParsed = nlohmann::json::parse(lJson.out);
    EXPECT_EQ(lParsed["width"], 100);
    EXPECT_EQ(lParsed["rows"].get<std::vector<std::string>>(), lExpected);

    const CliRun lText = run({"screen"}, lServed.uri());
    ASSERT_EQ(lText.exitCode, 0) << lText.err;
    std::size_t lLines = 0;
    for (const char lCharacter : lText.out) {
        lLines += lCharacter == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lLines, 32u); // two rows of pixels a line
    EXPECT_NE(lText.out.find("\u2588"), std::string::npos);

    const std::string lPath = ::testing::TempDir() + "ostrel-screen.png";
    const CliRun lPng = run({"screen", "--png", lPath, "--scale", "2"}, lServed.uri());
    ASSERT_EQ(lPng.exitCode, 0) << lPng.err;
    EXPECT_EQ(lPng.out, "");
    std::ifstream lFile(lPath, std::ios::binary);
    const std::string lBytes((std::istreambuf_iterator<char>(lFile)), {});
    // A PNG file starts with one byte that is not text, followed by these three letters.
    EXPECT_EQ(lBytes.substr(1, 3), "PNG");
    std::remove(lPath.c_str());

    const CliRun lNoFolder = run({"screen", "--png", "/nonexistent-folder/s.png"}, lServed.uri());
    EXPECT_EQ(lNoFolder.exitCode, 1);
    EXPECT_NE(lNoFolder.err.find("cannot write"), std::string::npos);
}

TEST(ScreenCommandsTest, ButtonsWalkTheMenusToAProgramAndExitStopsIt) {
    ServedBrick lServed;
    // The third press starts the program, so all three must reach the same brick.
    for (int lPress = 0; lPress < 3; ++lPress) {
        const CliRun lEnter = run({"button", "enter"}, lServed.uri());
        ASSERT_EQ(lEnter.exitCode, 0) << lEnter.err;
        EXPECT_EQ(lEnter.out, "pressed enter\n");
    }
    EXPECT_EQ(lServed.brick->currentProgram(), "Demo.rxe");
    const CliRun lExit = run({"button", "exit", "--json"}, lServed.uri());
    ASSERT_EQ(lExit.exitCode, 0) << lExit.err;
    EXPECT_EQ(lExit.out, "{\"button\":\"exit\",\"presses\":1}\n");
    // An empty name means that no program is running.
    EXPECT_EQ(lServed.brick->currentProgram(), "");

    const CliRun lUnknown = run({"button", "up"}, lServed.uri());
    EXPECT_EQ(lUnknown.exitCode, 2);
}

TEST(ScreenCommandsTest, AHeldArrowRepeatsAsOnTheBrick) {
    ServedBrick lServed;
    // With repeats 200 ms apart after 800 ms, the next press would fall at 1200 ms, after the
    // release at 1100 ms.
    const CliRun lHeld = run({"button", "right", "--hold", "1100", "--json"}, lServed.uri());
    ASSERT_EQ(lHeld.exitCode, 0) << lHeld.err;
    // At 0, 800 and 1000 ms: My Files, then three steps on to Settings.
    EXPECT_EQ(lHeld.out, "{\"button\":\"right\",\"presses\":3}\n");
    // A second brick, pressed directly three times, supplies the screen to expect, so the test
    // needs no picture of the menu.
    auto lSettings = std::make_shared<Sim::VirtualBrick>();
    for (int lStep = 0; lStep < 3; ++lStep) {
        lSettings->press(Sim::Button::Right);
    }
    EXPECT_EQ(lServed.brick->screen(), lSettings->screen());
}

} // namespace
