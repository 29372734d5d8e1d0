// The motor, sensor and watch commands against the virtual brick: sim:// for a fresh brick in
// the tool's own process, a served brick where a test needs a world or state across runs.
#include "cli_run.h"
#include "environment.h"
#include "served_brick.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using OstrelTest::CliRun;
using OstrelTest::expectOutputs;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

// Finds the first occurrence of the quoted key and lets std::stoi read up to the first character
// that is not part of the number. The 3 skips the two quotes and the colon: for turned that is 6 +
// 3 = 9 characters, so "turned":360, gives 360. A missing key gives -1, and a value that does not
// start as a number, such as null, makes std::stoi throw.
int jsonNumber(const std::string& vJson, const std::string& vKey) {
    const auto lAt = vJson.find("\"" + vKey + "\":");
    return lAt == std::string::npos ? -1 : std::stoi(vJson.substr(lAt + vKey.size() + 3));
}

// The degree move carries --plain because without it the line goes on with the measured result,
// which could not be compared with a fixed text. The lower-case ports check that b and c are
// printed as B and C.
TEST(MotorCommandTest, PrintsTextAndJson) {
    expectOutputs(
        {
            {{"motor", "A", "forward", "75"},
             "motor A forward at 75%\n",
             "{\"port\":\"A\",\"action\":\"forward\",\"power\":75,\"degrees\":null}\n"},
            {{"motor", "b", "backward", "50", "--degrees", "90", "--plain"},
             "motor B backward at 50% for 90 degrees\n",
             "{\"port\":\"B\",\"action\":\"backward\",\"power\":50,\"degrees\":90}\n"},
            {{"motor", "C", "stop"},
             "motor C stopped, coasting\n",
             "{\"port\":\"C\",\"action\":\"stop\",\"brake\":false}\n"},
            {{"motor", "c", "stop", "--brake"},
             "motor C stopped, braking\n",
             "{\"port\":\"C\",\"action\":\"stop\",\"brake\":true}\n"},
            {{"motor", "A", "count"},
             "motor A: 0 degrees\n",
             "{\"port\":\"A\",\"count\":0,\"reset\":false}\n"},
        },
        "sim://");
}

TEST(MotorCommandTest, ADegreeMoveEndsOnTargetAndSaysWhere) {
    for (const char* lDirection : {"forward", "backward"}) {
        for (const bool lBrake : {false, true}) {
            // Power 75 and 360 degrees are the same in all four combinations of direction and
            // brake, so one set of checks after the run serves them all.
            std::vector<std::string> lArguments{"motor", "A",      lDirection, "75",    "--degrees",
                                                "360",   "--json", "--link",   "sim://"};
            if (lBrake) {
                lArguments.push_back("--brake");
            }
            const CliRun lRun = runCli(lArguments);
            EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
            // The turned figure is a distance without direction: a backward move of 360 also has
            // to report 358 to 362, not a negative number. The error may have either sign, hence
            // std::abs below.
            EXPECT_NEAR(jsonNumber(lRun.out, "turned"), 360, 2) << lRun.out;
            EXPECT_LE(std::abs(jsonNumber(lRun.out, "error")), 2) << lRun.out;
            EXPECT_NE(lRun.out.find("\"end\":\"done\""), std::string::npos) << lRun.out;
        }
    }
    const CliRun lText =
        runCli({"motor", "b", "backward", "50", "--degrees", "90", "--link", "sim://"});
    // rfind with position 0 can match at the very start alone, so this is a "starts with" test.
    // The text after "turned " is left open because the exact number of degrees may vary within
    // the tolerance.
    EXPECT_EQ(lText.out.rfind("motor B backward at 50% for 90 degrees: done; turned ", 0), 0u)
        << lText.out;
}

TEST(MotorCommandTest, WaitReturnsWhenTheSimulatedMoveIsDone) {
    for (const char* lDirection : {"forward", "backward"}) {
        const CliRun lRun = runCli({"motor", "A", lDirection, "100", "--degrees", "90", "--wait",
                                    "--plain", "--link", "sim://", "--json"});
        EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
        // With --plain there is just a lower bound: the move must have reached its 90 degrees, but
        // it is not held to the two-degree tolerance of the move without --plain.
        EXPECT_GE(jsonNumber(lRun.out, "turned"), 90) << lRun.out;
        EXPECT_NE(lRun.out.find("\"stalled\":false"), std::string::npos) << lRun.out;
    }
}

TEST(MotorCommandTest, BrakeHoldsTheMotorAtTheEndOfADegreeMove) {
    ServedBrick lServed;
    const CliRun lMove = runCli(
        {"motor", "A", "forward", "100", "--degrees", "90", "--brake", "--link", lServed.uri()});
    EXPECT_EQ(lMove.exitCode, 0) << lMove.err;
    EXPECT_NE(lMove.out.find(": done; turned "), std::string::npos) << lMove.out;
    EXPECT_NE(lMove.out.find(" degrees, holding\n"), std::string::npos) << lMove.out;
    // Asks the brick again instead of relying on the word "holding" in the first run's text, so
    // the message and the motor's state are checked separately.
    const CliRun lState = runCli({"motor", "A", "state", "--json", "--link", lServed.uri()});
    EXPECT_NE(lState.out.find("\"brake\":true"), std::string::npos) << lState.out;
}

TEST(MotorCommandTest, WaitDrawsProgressOnATerminal) {
    // The closing true tells the tool it writes to a terminal. The progress bar is then expected
    // on the output stream, beginning with a carriage return so that it can be redrawn in place.
    const CliRun lRun = runCli(
        {"motor", "B", "forward", "100", "--degrees", "120", "--wait", "--link", "sim://"}, true);
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_EQ(lRun.out.rfind("\rmotor B [", 0), 0u) << lRun.out;
    EXPECT_NE(lRun.out.find("/120 degrees\n"), std::string::npos) << lRun.out;
    // Searching back from size - 2 steps over the final newline and finds the one before it. For
    // "a\nb\n" the size is 4, the search starts at 2 and finds 1, and substr(2) gives "b\n". If
    // there is no earlier newline, npos + 1 wraps to 0 and the whole output is taken.
    const auto lLastLine = lRun.out.substr(lRun.out.rfind('\n', lRun.out.size() - 2) + 1);
    EXPECT_EQ(lLastLine.rfind("motor B forward at 100% for 120 degrees: done; turned ", 0), 0u)
        << lRun.out;
}

TEST(MotorCommandTest, WaitGivesUpOnAStalledMotorAndStopsIt) {
    // A motor held fast: the brick says it drives it, and the count never moves.
    OstrelTest::LoopbackPeer lHeldFast(
        [](OstrelTest::LoopbackPeer& vPeer, const OstrelTest::LoopbackPeer::Bytes& vTelegram) {
            // The length is tested before the two bytes are read, since a shorter telegram would
            // be indexed past its end. This handler answers just this one request and lets other
            // telegrams pass without a reply.
            if (vTelegram.size() >= 2 && vTelegram[0] == 0x00 && vTelegram[1] == 0x06) {
                // Whatever is not set below stays zero, the counts among them. The tool thus sees
                // a motor that is powered, regulated and running, yet reads the same count in
                // reply after reply, which is what has to end the wait.
                OstrelTest::LoopbackPeer::Bytes lReply(25, 0x00);
                lReply[0] = 0x02;
                lReply[1] = 0x06;
                lReply[4] = 50;   // power
                lReply[5] = 0x05; // on, regulated
                lReply[6] = 0x01; // speed regulation
                lReply[8] = 0x20; // running
                vPeer.sendFrame(lReply);
            }
        });
    const CliRun lRun = runCli({"motor", "A", "forward", "50", "--degrees", "360", "--wait",
                                "--json", "--link", lHeldFast.uri()});
    // A stall is reported twice: the error object goes to the error stream with the exit code
    // repeated in it, while the result with "stalled":true still goes to the output stream. A
    // script may read either.
    EXPECT_EQ(lRun.exitCode, 1);
    EXPECT_EQ(lRun.err,
              "{\"error\":\"motor A stalled after 0 of 360 degrees; stopped it\",\"code\":1}\n");
    EXPECT_NE(lRun.out.find("\"turned\":0,\"stalled\":true"), std::string::npos) << lRun.out;
    // The next run is served only once the last one's stop has been taken in.
    runCli({"motor", "A", "count", "--link", lHeldFast.uri()});
    const auto lReceived = lHeldFast.received();
    // This must be an ASSERT: with fewer than two telegrams, size() - 2 would wrap around and the
    // next line would read outside the list.
    ASSERT_GE(lReceived.size(), 2u);
    // The last telegram belongs to the count run above, so the stop is the one before it. All
    // twelve bytes are compared, the zero power and the zero limit at the end included.
    EXPECT_EQ(lReceived[lReceived.size() - 2],
              (OstrelTest::LoopbackPeer::Bytes{0x80, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(MotorCommandTest, CountFollowsTheMotorAndResetsToZero) {
    // On a manual clock the motor stands still between the runs, so the counts are exact.
    auto lClock = std::make_shared<Sim::ManualClock>();
    // The test keeps its own pointer to the clock it hands over, so it can move the brick's time
    // on between runs while the server goes on using the same clock.
    ServedBrick lServed(lClock);
    const auto lRun = [&lServed](std::vector<std::string> vArguments) {
        vArguments.insert(vArguments.end(), {"--link", lServed.uri()});
        const CliRun lResult = runCli(vArguments);
        EXPECT_EQ(lResult.exitCode, 0) << lResult.err;
        return lResult.out;
    };
    // The peer serves one run after the other, so a run that waits for a reply also makes
    // sure the brick has handled the run before, which got none.
    const auto lRunAndLetTimePass = [&](std::vector<std::string> vArguments) {
        // The order matters: the battery run ends after the motor command has been handled, and
        // only then does time pass. If the clock moved first, the half second could go by before
        // the brick had taken the command in.
        lRun(vArguments);
        lRun({"battery"});
        lClock->pass(std::chrono::milliseconds(500));
    };
    // The motor runs backward for 500 ms of brick time, which makes the count negative, and
    // another 500 ms pass under the brake before the count is read.
    lRunAndLetTimePass({"motor", "A", "backward", "100"});
    lRunAndLetTimePass({"motor", "A", "stop", "--brake"});
    // The tone leaves 0x01 in the brick's receive buffer where a short reset request would
    // find its "relative" flag, and reset another counter.
    lRun({"tone", "440", "10"});
    // Taken from the simulated motor itself, not from the tool, so the printed number is compared
    // with an independent one. Motor 0 is port A.
    const int lCount = lServed.brick->motor(0).rotationCount;
    // Makes sure there is something to reset. With a count still at 0, the checks below would pass
    // even if the reset did nothing.
    EXPECT_LT(lCount, -100);
    // The reset run prints the count as it was before the reset; the run after it shows the new
    // zero.
    EXPECT_EQ(lRun({"motor", "a", "count", "--reset"}),
              "motor A: " + std::to_string(lCount) + " degrees, reset to 0\n");
    EXPECT_EQ(lRun({"motor", "A", "count"}), "motor A: 0 degrees\n");
}

TEST(SensorCommandTest, ReadsEachKindOfSensor) {
    ServedBrick lServed;
    auto& lBrick = *lServed.brick;
    // The virtual brick numbers its ports from 0 and the command line from 1, so plug(3, ...) is
    // what "sensor 4" reads.
    lBrick.plug(0, Sim::Device::Touch);
    lBrick.setPressed(0, true);
    lBrick.plug(1, Sim::Device::Light);
    // The last two arguments are the readings with the lamp on and with it off. They are set far
    // apart, 0 and 100, so that reading the wrong one would show: both ambient names below must
    // give 100.
    lBrick.setLight(1, 0, 100);
    lBrick.plug(2, Sim::Device::Color);
    lBrick.setColor(2, 5, 40);
    lBrick.plug(3, Sim::Device::Ultrasonic);
    lBrick.setDistance(3, 42);
    expectOutputs(
        {
            {{"sensor", "1", "touch"},
             "pressed\n",
             "{\"port\":1,\"type\":\"touch\",\"value\":1}\n"},
            // The older name is taken and the kind's name shown; S2 is port 2.
            {{"sensor", "S2", "light-off"},
             "100 %\n",
             "{\"port\":2,\"type\":\"light-ambient\",\"value\":100}\n"},
            {{"sensor", "s2", "light-ambient"},
             "100 %\n",
             "{\"port\":2,\"type\":\"light-ambient\",\"value\":100}\n"},
            {{"sensor", "3", "color"},
             "5 (red)\n",
             "{\"port\":3,\"type\":\"color\",\"value\":5}\n"},
            {{"sensor", "4", "ultrasonic"},
             "42 cm\n",
             "{\"port\":4,\"type\":\"ultrasonic\",\"value\":42}\n"},
        },
        lServed.uri());
}

TEST(PortsCommandTest, ShowsEveryPortFromOneSnapshot) {
    ServedBrick lServed;
    lServed.brick->plug(0, Sim::Device::Touch);
    lServed.brick->setPressed(0, true);
    const auto lRun = [&lServed](std::vector<std::string> vArguments) {
        vArguments.insert(vArguments.end(), {"--link", lServed.uri()});
        const CliRun lResult = runCli(vArguments);
        EXPECT_EQ(lResult.exitCode, 0) << lResult.err;
    };
    // The snapshot shows a port as it was last set up. Without this run, input 1 would not carry
    // the type and mode of a touch sensor, even with one plugged in.
    lRun({"sensor", "1", "touch"}); // sets the port up
    // Gives motor B a state that differs from its neighbours: power 0 and not moving, but on,
    // braking and regulated. It shows that "running" in the brick's run state does not mean that
    // the motor turns.
    lRun({"motor", "B", "stop", "--brake"});
    // The part of an output's JSON that motors A and C share, from after the motor's name to the
    // closing brace. Motor B is written out in full below because its state differs.
    const std::string lIdle =
        "\"moving\":false,\"power\":0,\"mode\":0,\"motor_on\":false,\"brake\":false,"
        "\"regulated\":false,\"regulation\":\"none\",\"regulation_code\":0,\"turn_ratio\":0,"
        "\"run_state\":\"idle\",\"run_state_code\":0,\"tacho_limit\":null,\"tacho_count\":0,"
        "\"block_tacho_count\":0,\"rotation_count\":0}";
    // The same for inputs 2 to 4, starting with the comma that follows the port number.
    const std::string lEmpty =
        ",\"valid\":true,\"type\":0,\"mode\":0,\"raw\":0,\"normalized\":0,\"scaled\":0}";
    // Text and JSON show the same values in different forms: mode 0x20 in the text is 32 in the
    // JSON, and "limit none" is null. A new field has to be added to the shared strings and to
    // motor B's own entry.
    expectOutputs(
        {{{"ports"},
          "input 1: type 0x01 mode 0x20 raw 183 normalized 183 scaled 1\n"
          "input 2: type 0x00 mode 0x00 raw 0 normalized 0 scaled 0\n"
          "input 3: type 0x00 mode 0x00 raw 0 normalized 0 scaled 0\n"
          "input 4: type 0x00 mode 0x00 raw 0 normalized 0 scaled 0\n"
          "motor A: power 0 mode 0x00 idle limit none tacho 0 block 0 rotation 0\n"
          "motor B: power 0 mode 0x07 running limit none tacho 0 block 0 rotation 0\n"
          "motor C: power 0 mode 0x00 idle limit none tacho 0 block 0 rotation 0\n",
          "{\"inputs\":[{\"port\":1,\"valid\":true,\"type\":1,\"mode\":32,\"raw\":183,"
          "\"normalized\":183,\"scaled\":1},{\"port\":2" +
              lEmpty + ",{\"port\":3" + lEmpty + ",{\"port\":4" + lEmpty +
              "],\"outputs\":[{\"motor\":\"A\"," + lIdle +
              ",{\"motor\":\"B\",\"moving\":false,\"power\":0,\"mode\":7,\"motor_on\":true,"
              "\"brake\":true,\"regulated\":true,\"regulation\":\"speed\",\"regulation_code\":1,"
              "\"turn_ratio\":0,\"run_state\":\"running\",\"run_state_code\":32,"
              "\"tacho_limit\":null,\"tacho_count\":0,\"block_tacho_count\":0,"
              "\"rotation_count\":0},{\"motor\":\"C\"," +
              lIdle + "]}\n"}},
        lServed.uri());
}

TEST(SensorCommandTest, SaysWhenThereIsNothingToRead) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case lCases[] = {
        {{"sensor", "3", "color"},
         "ostrel: the brick has no valid reading on port 3; is a color sensor plugged in? (sim:// "
         "is a fresh virtual brick"},
        {{"sensor", "4", "ultrasonic"},
         "ostrel: the sensor on port 4 gave no reading; is it plugged in? (sim:// is a fresh "},
    };
    for (const auto& lCase : lCases) {
        auto lArguments = lCase.arguments;
        lArguments.insert(lArguments.end(), {"--link", "sim://"});
        const CliRun lRun = runCli(lArguments);
        // A failed reading exits with 1, unlike a command line that is refused, which exits with
        // 2. The output stream stays empty, so a script does not take the message for a value.
        EXPECT_EQ(lRun.exitCode, 1);
        EXPECT_EQ(lRun.err.rfind(lCase.message, 0), 0u) << lRun.err;
        EXPECT_EQ(lRun.out, "");
    }
}

// The lines of a watch with their time stamps taken out; the stamps must not go back.
std::vector<std::string> linesWithoutTime(const std::string& vOut, const std::string& vStampEnd) {
    std::vector<std::string> lLines;
    // Starts below zero so that a first stamp of 0 passes.
    long long lLast = -1;
    std::istringstream lText(vOut);
    for (std::string lLine; std::getline(lText, lLine);) {
        const auto lEnd = lLine.find(vStampEnd);
        // The first digit in a line starts its stamp, whether spaces, nothing or a JSON key stand
        // before it. A line with no digit makes substr throw, which fails the test.
        const long long lMs = std::stoll(lLine.substr(lLine.find_first_of("0123456789")));
        // Equal stamps are allowed, since readings taken with --interval 0 can fall into the same
        // millisecond.
        EXPECT_GE(lMs, lLast) << vOut;
        lLast = lMs;
        // The end mark stays in the result: "12 ms  2 sound" cut at " ms" gives " ms  2 sound", so
        // expected lines begin with the mark too.
        lLines.push_back(lLine.substr(lEnd));
    }
    return lLines;
}

TEST(WatchCommandTest, WritesOneLinePerReadingWithItsTimeWhenPiped) {
    ServedBrick lServed;
    lServed.brick->plug(1, Sim::Device::Sound);
    lServed.brick->setSound(1, 100);
    const CliRun lText = runCli(
        {"watch", "2", "sound", "A", "--count", "3", "--interval", "0", "--link", lServed.uri()});
    EXPECT_EQ(lText.exitCode, 0) << lText.err;
    // The readings do not change, so three equal lines are expected once the stamps are gone.
    EXPECT_EQ(linesWithoutTime(lText.out, " ms"),
              std::vector<std::string>(3, " ms  2 sound: 100 %  A: 0 degrees"));
    const CliRun lJson = runCli({"watch", "2", "sound", "--count", "2", "--interval", "0", "--json",
                                 "--link", lServed.uri()});
    EXPECT_EQ(linesWithoutTime(lJson.out, ","),
              std::vector<std::string>(
                  2, ",\"readings\":[{\"port\":2,\"type\":\"sound\",\"value\":100}]}"));
}

TEST(WatchCommandTest, WritesCsvUnderAHeaderRow) {
    ServedBrick lServed;
    lServed.brick->plug(0, Sim::Device::Touch);
    lServed.brick->setPressed(0, true);
    lServed.brick->plug(2, Sim::Device::Light);
    lServed.brick->setLight(2, 42, 0);
    const CliRun lRun = runCli({"watch", "1", "touch", "3", "LIGHT", "b", "--csv", "--count", "3",
                                "--interval", "20", "--link", lServed.uri()});
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    const auto lHeaderEnd = lRun.out.find('\n');
    ASSERT_NE(lHeaderEnd, std::string::npos);
    // The header uses the tool's own spelling, not the one typed: LIGHT becomes light and b
    // becomes motorB.
    EXPECT_EQ(lRun.out.substr(0, lHeaderEnd), "ms,port1_touch,port3_light,motorB_degrees");
    // The header has to go first. linesWithoutTime would otherwise take the 1 of port1_touch for a
    // time stamp.
    EXPECT_EQ(linesWithoutTime(lRun.out.substr(lHeaderEnd + 1), ","),
              std::vector<std::string>(3, ",1,42,0"));
}

// Three items or more are read from one snapshot of the brick's ports; an ultrasonic sensor
// among them is still read on its I2C bus, as it is alone or beside one other item.
TEST(WatchCommandTest, ReadsTheUltrasonicDistanceBesideSnapshotItems) {
    ServedBrick lServed;
    lServed.brick->plug(0, Sim::Device::Touch);
    lServed.brick->setPressed(0, true);
    lServed.brick->plug(1, Sim::Device::Light);
    lServed.brick->setLight(1, 42, 0);
    lServed.brick->plug(3, Sim::Device::Ultrasonic);
    lServed.brick->setDistance(3, 42);
    // The cases have one, two, three and four items, so they fall on both sides of the snapshot's
    // threshold. The last one names the ultrasonic sensor first: columns follow the command line,
    // not the port numbers, and the motor adds its 0 at the end.
    const std::vector<std::pair<std::vector<std::string>, std::string>> lCases = {
        {{"4", "ultrasonic"}, ",42"},
        {{"1", "touch", "4", "ultrasonic"}, ",1,42"},
        {{"1", "touch", "2", "light", "4", "ultrasonic"}, ",1,42,42"},
        {{"4", "ultrasonic", "1", "touch", "2", "light", "A"}, ",42,1,42,0"},
    };
    for (const auto& [lWhat, lRow] : lCases) {
        std::vector<std::string> lArguments = {"watch"};
        lArguments.insert(lArguments.end(), lWhat.begin(), lWhat.end());
        lArguments.insert(lArguments.end(),
                          {"--count", "2", "--interval", "0", "--csv", "--link", lServed.uri()});
        const CliRun lRun = runCli(lArguments);
        // ASSERT ends the test at the first failed run, as the lines after it would cut up an
        // output that has no rows.
        ASSERT_EQ(lRun.exitCode, 0) << lRun.err;
        EXPECT_EQ(linesWithoutTime(lRun.out.substr(lRun.out.find('\n') + 1), ","),
                  std::vector<std::string>(2, lRow))
            << lRun.out;
    }
}

TEST(WatchCommandTest, RedrawsOneLineWithABarOnATerminal) {
    ServedBrick lServed;
    lServed.brick->plug(0, Sim::Device::Touch);
    lServed.brick->setPressed(0, true);
    const CliRun lRun = runCli(
        {"watch", "1", "touch", "--count", "2", "--interval", "0", "--link", lServed.uri()}, true);
    // A pressed touch sensor fills the whole bar of 40 marks. Both readings start with a carriage
    // return and the newline comes once, after the last, so a terminal shows a single line.
    const std::string lLine = "\rpressed      [" + std::string(40, '#') + "]";
    EXPECT_EQ(lRun.out, lLine + lLine + "\n");
}

// The rows of a CSV under its header, as numbers.
std::vector<std::vector<long long>> csvRows(const std::string& vText) {
    std::vector<std::vector<long long>> lRows;
    // Starts after the first newline, which drops the header; its names would make std::stoll
    // throw.
    std::istringstream lLines(vText.substr(vText.find('\n') + 1));
    for (std::string lLine; std::getline(lLines, lLine);) {
        // emplace_back returns the new row, and the reference is used just until the next row is
        // added, which may move the rows in memory.
        std::vector<long long>& lRow = lRows.emplace_back();
        std::istringstream lCells(lLine);
        for (std::string lCell; std::getline(lCells, lCell, ',');) {
            lRow.push_back(std::stoll(lCell));
        }
    }
    return lRows;
}

// On a manual clock only the exchanges move the brick's time: every row costs the same five
// (the clock, then the snapshot of the sensor and the motor: the input and output modules' maps,
// two exchanges each at USB size), so the brick's time says exactly where each row was taken.
TEST(RecordCommandTest, StampsRowsWithTheBricksOwnClock) {
    // The test keeps no pointer to this clock, so nothing here can move it by hand. Waiting
    // between rows takes no brick time either.
    ServedBrick lServed(std::make_shared<Sim::ManualClock>());
    lServed.brick->plug(2, Sim::Device::Light);
    lServed.brick->setLight(2, 42, 0);
    const CliRun lRun = runCli({"record", "3", "light", "A", "--duration", "1", "--interval", "200",
                                "--link", lServed.uri()});
    ASSERT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_EQ(lRun.out.substr(0, lRun.out.find('\n')), "ms,port3_light,motorA_degrees");
    const auto lRows = csvRows(lRun.out);
    // One second at 200 ms gives five rows, at 0, 200, 400, 600 and 800 ms of the schedule.
    ASSERT_EQ(lRows.size(), 5u) << lRun.out;
    for (std::size_t lIndex = 0; lIndex < lRows.size(); ++lIndex) {
        // The stamps are 0, 5, 10, 15 and 20: brick time, at five a row, and not the 200 ms steps
        // of the schedule.
        EXPECT_EQ(lRows[lIndex],
                  (std::vector<long long>{static_cast<long long>(lIndex) * 5, 42, 0}))
            << lRun.out;
    }

    // The file name is appended without a separator, so the folder has to end in one.
    const std::string lFolder = ::testing::TempDir();
    const CliRun lJson =
        runCli({"record", "3", "light", "--duration", "1", "--interval", "500", "--out",
                lFolder + "ostrel-record.json", "--json", "--link", lServed.uri()});
    ASSERT_EQ(lJson.exitCode, 0) << lJson.err;
    // With --out the rows go to the file and the output stream gets a summary. One second at 500
    // ms gives two rows; a single sensor costs 2 ms a row here, so the second is stamped 2, which
    // is also the "ms" of the summary.
    EXPECT_EQ(lJson.out, "{\"out\":\"" + lFolder + "ostrel-record.json\",\"rows\":2,\"ms\":2}\n");
    std::ifstream lFile(lFolder + "ostrel-record.json");
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function instead of reading the file.
    const std::string lText((std::istreambuf_iterator<char>(lFile)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(lText, "[\n {\n  \"ms\": 0,\n  \"port3_light\": 42\n },\n {\n  \"ms\": 2,\n"
                     "  \"port3_light\": 42\n }\n]\n");
    std::remove((lFolder + "ostrel-record.json").c_str());
}

TEST(DeviceCommandsTest, RefuseBadPortsAndTypesWithTheirMessage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Port letters, ranges, options that depend on each other and file endings are all to be
    // refused by the command line itself. The expected texts may be just a part of the message, as
    // with the sensor types, where the list goes on after the last comma.
    const Case lCases[] = {
        {{"motor", "D", "stop"}, "motor port must be A, B or C, not 'D'"},
        {{"motor", "AB", "count"}, "motor port must be A, B or C, not 'AB'"},
        {{"motor", "A", "forward", "101"}, "POWER"},
        {{"motor", "A", "forward", "50", "--wait"}, "--wait needs --degrees as well"},
        {{"motor", "A", "forward", "0", "--degrees", "90"},
         "a degree move at power 0 never gets there; give 1 to 100"},
        {{"motor", "A", "spin"}, ""},
        {{"sensor", "0", "touch"}, "sensor port must be 1, 2, 3 or 4 (or S1 to S4), not '0'"},
        {{"sensor", "S5", "touch"}, "sensor port must be 1, 2, 3 or 4 (or S1 to S4), not 'S5'"},
        {{"sensor", "1", "laser"},
         "unknown sensor type 'laser' (known: touch, light, light-ambient, "
         "sound, sound-dba, ultrasonic, color, color-red, color-green, "
         "color-blue, color-none, compass, accel, irseeker, irseeker-dc, "
         "color-hitechnic, "},
        {{"watch", "5", "light"}, "'5' is neither a sensor port 1-4 nor a motor port A-C"},
        {{"watch", "1", "light", "--count", "-1"}, "--count"},
        {{"watch", "1"}, "sensor port 1 needs a sensor type after it"},
        {{"watch", "1", "touch", "D"}, "'D' is neither a sensor port 1-4 nor a motor port A-C"},
        {{"record", "1", "touch", "--out", "run.txt"},
         "--out takes a .csv or a .json file, not 'run.txt'"},
        {{"record", "9"}, "'9' is neither a sensor port 1-4 nor a motor port A-C"},
    };
    for (const auto& lCase : lCases) {
        auto lArguments = lCase.arguments;
        lArguments.insert(lArguments.end(), {"--link", "sim://"});
        const CliRun lRun = runCli(lArguments);
        // Exit code 2 marks a command line that is refused, as against 1 for a command that was
        // tried and failed. Nothing may reach the output stream.
        EXPECT_EQ(lRun.exitCode, 2) << lCase.message;
        EXPECT_NE(lRun.err.find(lCase.message), std::string::npos) << lRun.err;
        EXPECT_EQ(lRun.out, "");
    }
}

TEST(DemoCommandTest, DrivesTheDemoRobotInItsWorldStepByStep) {
    const CliRun lRun = runCli({"demo", "--json"});
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    // In JSON the steps come as one object a line. The first and the last are pinned here and
    // those between are left open.
    EXPECT_EQ(lRun.out.rfind("{\"step\":\"brick ROVER, battery 7900 mV\"}\n", 0), 0u) << lRun.out;
    const std::string lLast = "{\"step\":\"stopped\"}\n";
    EXPECT_EQ(lRun.out.substr(lRun.out.size() - lLast.size()), lLast);
}

// OSTREL_LINK names the brick of every other command; the demo drives a robot until it sees a
// wall, so it keeps to its own world unless a brick is named for it on the command line.
TEST(DemoCommandTest, KeepsToItsOwnWorldWhateverOstrelLinkSays) {
    // A link that differs from the demo's own world: if the demo took it up, the steps expected
    // below would not come from the virtual robot.
    OstrelTest::setEnvironment("OSTREL_LINK", "tcp://127.0.0.1:1");
    const CliRun lRun = runCli({"demo", "--json"});
    // Unset before the checks, so the variable does not reach later tests in this process.
    OstrelTest::unsetEnvironment("OSTREL_LINK");
    EXPECT_EQ(lRun.exitCode, 0) << lRun.err;
    EXPECT_NE(lRun.out.find("{\"step\":\"obstacle ahead\"}"), std::string::npos) << lRun.out;
    EXPECT_NE(lRun.out.find("wheels at B "), std::string::npos) << "the wheels are B and C";
    EXPECT_NE(lRun.err.find("the demo runs on a virtual brick of its own"), std::string::npos)
        << lRun.err;
}

} // namespace
