/*
 * Drives a virtual brick with lines of world text in two ways and checks both what is answered and
 * what the brick then holds. A console takes bytes in pieces of any size, writes an answer for
 * each finished line to a stream and carries on after a refusal. A scenario is read from a stream
 * or a file, stops at its first refusal and returns the reason, or an empty string on success.
 * Both give up at a NUL byte and refuse a line longer than 1024 characters.
 */
#include "scenario.h"
#include "world_console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(WorldConsoleTest, AppliesLinesAsTheyCompleteAndAnswersEach) {
    Sim::VirtualBrick lBrick;
    std::ostringstream lAnswers;
    Serve::WorldConsole lConsole(lBrick, lAnswers);
    // The bars only mark where one piece ends and are not sent. The cuts fall inside "battery" and
    // inside "Robo", so the console has to keep an unfinished line from one call to the next.
    // Without the last bar the "plug 9" line would never be handed over.
    const std::string lInput = "batt|ery 7.2\nname Ro|bo\r\nplug 9 touch\n|";
    std::string lPiece;
    for (const char lChar : lInput) {
        if (lChar == '|') {
            lConsole.take(lPiece.data(), lPiece.size());
            lPiece.clear();
        } else {
            lPiece.push_back(lChar);
        }
    }
    EXPECT_EQ(lBrick.batteryMillivolts(), 7200);
    EXPECT_EQ(lBrick.name(), "Robo");
    const std::string lText = lAnswers.str();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the wording of the error free.
    EXPECT_EQ(lText.rfind("ok\nok\nerror: ", 0), 0u) << lText;
    EXPECT_NE(lText.find("'9'"), std::string::npos) << lText;
}

TEST(WorldConsoleTest, AnOverlongLineIsRefusedWholeAndTheNextOneStillApplies) {
    Sim::VirtualBrick lBrick;
    std::ostringstream lAnswers;
    Serve::WorldConsole lConsole(lBrick, lAnswers);
    // The last line has no newline, so take() answers only two lines; finish() then applies the
    // rest, and 6500 replaces 7000.
    const std::string lInput = "name " + std::string(100000, 'x') + "\nbattery 7\nbattery 6.5";
    lConsole.take(lInput.data(), lInput.size());
    EXPECT_EQ(lAnswers.str(), "error: line longer than 1024 characters\nok\n");
    lConsole.finish();
    EXPECT_EQ(lAnswers.str(), "error: line longer than 1024 characters\nok\nok\n");
    EXPECT_EQ(lBrick.batteryMillivolts(), 6500);
    EXPECT_EQ(lBrick.name(), "NXT");
}

TEST(ScenarioTest, AppliesLinesInOrderAndStopsAtTheFirstRefusal) {
    Sim::VirtualBrick lBrick;
    std::istringstream lScenario("plug 1 touch\n# the robot starts pressed\n\npress 1\n"
                                 "plug 9 touch\nbattery 7\n");
    const std::string lWhy = Serve::applyScenario(lBrick, lScenario, "world.txt");
    EXPECT_EQ(lWhy.rfind("world.txt:5: ", 0), 0u) << lWhy;
    EXPECT_EQ(lBrick.device(0), Sim::Device::Touch);
    EXPECT_NE(lBrick.batteryMillivolts(), 7000);

    std::istringstream lGood("battery 7\n");
    EXPECT_EQ(Serve::applyScenario(lBrick, lGood, "good.txt"), "");
    EXPECT_EQ(lBrick.batteryMillivolts(), 7000);
}

// No input grows memory or is read for ever, and nothing fails unsaid: each refusal names the
// source and, where one is to blame, the line.
TEST(ScenarioTest, RefusesWhatIsNoScenarioAndSaysWhy) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The explicit length 13 is the ten characters of the battery line plus three NULs; without it
    // the string would end at the first NUL.
    const Case kCases[] = {
        {std::string("battery 7\n\0\0\0", 13), "s:2: a NUL byte: this is no text of world lines"},
        {"battery 7\nname " + std::string(5000, 'x') + "\n",
         "s:2: line longer than 1024 characters"},
        {std::string(Serve::kLongestScenario + 1, '\n'), "s: longer than 1024 KB, no scenario"},
        {"battery 7\nbattery 6.5", ""},
        {"", ""},
    };
    for (const Case& lCase : kCases) {
        Sim::VirtualBrick lBrick;
        std::istringstream lScenario(lCase.text);
        EXPECT_EQ(Serve::applyScenario(lBrick, lScenario, "s"), lCase.error)
            << lCase.text.substr(0, 40);
        if (lCase.error.empty() && !lCase.text.empty()) {
            EXPECT_EQ(lBrick.batteryMillivolts(), 6500);
        }
    }
    Sim::VirtualBrick lBrick;
    EXPECT_EQ(Serve::applyScenarioFile(lBrick, "/tmp"),
              "the scenario /tmp is a folder, not a file of world lines");
    EXPECT_EQ(Serve::applyScenarioFile(lBrick, "/no/such/world.txt"),
              "cannot read the scenario file /no/such/world.txt: No such file or directory");
    // This device never ends and never yields a newline, so the call returns only because reading
    // stops at the NUL.
    EXPECT_EQ(Serve::applyScenarioFile(lBrick, "/dev/zero"),
              "/dev/zero:1: a NUL byte: this is no text of world lines");
}

TEST(WorldConsoleTest, InputOfZerosEndsTheConsoleWithAnError) {
    Sim::VirtualBrick lBrick;
    std::ostringstream lAnswers;
    Serve::WorldConsole lConsole(lBrick, lAnswers);
    EXPECT_TRUE(lConsole.take("battery 7\n", 10));
    const char lZeros[512] = {};
    EXPECT_FALSE(lConsole.take(lZeros, sizeof lZeros));
    EXPECT_EQ(lAnswers.str(), "ok\nerror: the input holds a NUL byte, so it is no world lines; no "
                              "more of it is read\n");
}

} // namespace
