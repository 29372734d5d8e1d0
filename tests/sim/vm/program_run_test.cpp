// Compiled NXC programs on the in-process virtual brick, driven through the library as a host
// program drives a brick: the examples in examples/nxc, mailboxes, the screen and the world.
#include "firmware/lcd_font.h"
#include "nxc_compiler.h"

#include <ostrel/ostrel.h>
#include <ostrel/sim/in_process_link.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class ProgramOnBrick : public testing::Test {
protected:
    void SetUp() override {
        lCommunication = std::make_shared<Comm::SerialCommunication>();
        ASSERT_TRUE(lCommunication->openLink(Sim::makeLink(lBrick)));
        lBlock = std::make_unique<Ostrel::Block>(lCommunication);
    }
    void wait(int vMilliseconds) { lClock->pass(std::chrono::milliseconds(vMilliseconds)); }
    // Compiles an example, puts it into flash and starts it.
    void run(const std::string& vExample) {
        std::string lErrors;
        const auto lCompiled = OstrelTest::compileNxcFile(
            std::string(OSTREL_EXAMPLES_DIR) + "/nxc/" + vExample + ".nxc", lErrors);
        ASSERT_TRUE(lCompiled) << lErrors;
        ASSERT_TRUE(lBrick->putFile(vExample + ".rxe", lCompiled->rxe));
        ASSERT_TRUE(lBlock->startProgram(vExample + ".rxe"));
    }
    bool pixel(const Sim::ScreenPages& vScreen, int vX, int vY) {
        return (vScreen[static_cast<std::size_t>(vY / 8 * 100 + vX)] >> (vY % 8)) & 1;
    }

    std::shared_ptr<Sim::ManualClock> lClock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    std::unique_ptr<Ostrel::Block> lBlock;
};

TEST_F(ProgramOnBrick, MailboxMessagesMakeTheRoundTripThroughARunningProgram) {
    OSTREL_REQUIRE_NBC();
    run("mailbox_echo");
    std::string lName;
    ASSERT_TRUE(lBlock->getCurrentProgramName(lName));
    EXPECT_EQ(lName, "mailbox_echo.rxe");
    std::string lReply;
    EXPECT_FALSE(lBlock->readMessage(10, lReply));
    for (const std::string lMessage : {"hello", "brick"}) {
        ASSERT_TRUE(lBlock->writeMessage(0, lMessage));
        wait(30);
        ASSERT_TRUE(lBlock->readMessage(10, lReply));
        EXPECT_EQ(lReply, "ECHO " + lMessage);
    }
    EXPECT_FALSE(lBlock->readMessage(10, lReply));

    // STOPPROGRAM ends it as on a brick: nothing runs, and messages have nobody to go to.
    ASSERT_TRUE(lBlock->stopProgram());
    ASSERT_TRUE(lBlock->getCurrentProgramName(lName));
    EXPECT_EQ(lName, "");
    EXPECT_FALSE(lBlock->writeMessage(0, "late"));
}

TEST_F(ProgramOnBrick, ADriveStopsAtTheWallItsUltrasonicSensorSees) {
    OSTREL_REQUIRE_NBC();
    ASSERT_TRUE(lBrick->plug(3, Sim::Device::Ultrasonic));
    ASSERT_TRUE(lBrick->setDistance(3, 100));
    // Motor A's turning brings the wall 1 cm closer every 20 degrees.
    ASSERT_TRUE(lBrick->setApproach(3, 0, 20));
    run("wall_stop");
    wait(500);
    EXPECT_GT(lBrick->motor(0).power, 0);
    EXPECT_LT(lBrick->distance(3), 100);
    // The program reports where it stopped; its answer is there to read while it runs on.
    std::string lReply;
    for (int lWaited = 0; lWaited < 6000 && !lBlock->readMessage(10, lReply); lWaited += 100) {
        wait(100);
    }
    ASSERT_FALSE(lReply.empty());
    const int lStoppedAt = std::stoi(lReply);
    EXPECT_LT(lStoppedAt, 20);
    EXPECT_GT(lStoppedAt, 10);
    EXPECT_EQ(lBrick->motor(0).power, 0);
    EXPECT_EQ(lBrick->motor(2).power, 0);
    // The motors coast out, the wall a little closer than when the program saw it.
    EXPECT_LE(lBrick->distance(3), lStoppedAt + 1);
    EXPECT_GT(lBrick->distance(3), 5);
}

TEST_F(ProgramOnBrick, DrawingShowsOnTheScreenUntilTheProgramEnds) {
    OSTREL_REQUIRE_NBC();
    const Sim::ScreenPages lMenu = lBrick->screen();
    run("screen_drawing");
    wait(100);
    const Sim::ScreenPages lScreen = lBrick->screen();
    // The frame's corners (y counts up from the bottom for a program), the sun's top and
    // bottom, the ground line and the point.
    for (const auto& lAt : std::vector<std::pair<int, int>>{{0, 63},
                                                            {99, 63},
                                                            {0, 0},
                                                            {99, 0},
                                                            {75, 63 - 53},
                                                            {75, 63 - 37},
                                                            {80, 63 - 12},
                                                            {50, 63 - 30}}) {
        EXPECT_TRUE(pixel(lScreen, lAt.first, lAt.second)) << lAt.first << "," << lAt.second;
    }
    EXPECT_FALSE(pixel(lScreen, 75, 63 - 45)); // inside the sun
    EXPECT_FALSE(pixel(lScreen, 30, 30));
    // The title on the seventh line, one 6-pixel cell a character from x = 6; its cells
    // cover the ground line there, as text does on a brick.
    const std::string lTitle = "Hello NXT";
    for (std::size_t lChar = 0; lChar < lTitle.size(); ++lChar) {
        const auto& lGlyph = Sim::LcdFont::glyph(lTitle[lChar]);
        for (int lColumn = 0; lColumn < Sim::LcdFont::kGlyphWidth; ++lColumn) {
            EXPECT_EQ(lScreen[6 * 100 + 6 + lChar * 6 + static_cast<std::size_t>(lColumn)],
                      lGlyph[static_cast<std::size_t>(lColumn)])
                << lTitle[lChar];
        }
    }
    // Once it ends, the brick says so a moment before its menus come back.
    wait(6000);
    EXPECT_EQ(lBrick->currentProgram(), "");
    EXPECT_NE(lBrick->screen(), lMenu);
    wait(1500);
    EXPECT_EQ(lBrick->screen(), lMenu);
}

TEST_F(ProgramOnBrick, AFileThatIsNoProgramIsAcceptedButNeverRuns) {
    // As on a brick: STARTPROGRAM only finds the file; loading it fails afterwards.
    ASSERT_TRUE(lBrick->putFile("junk.rxe", std::vector<std::uint8_t>(64, 0x4D)));
    EXPECT_TRUE(lBlock->startProgram("junk.rxe"));
    std::string lName = "?";
    ASSERT_TRUE(lBlock->getCurrentProgramName(lName));
    EXPECT_EQ(lName, "");
    EXPECT_EQ(lBrick->openHandles(), 0);
}

TEST_F(ProgramOnBrick, HowAProgramEndedIsPublishedAndShownAsTheFirmwareDoes) {
    OSTREL_REQUIRE_NBC();
    struct Case {
        const char* name;
        const char* source; ///< Null for a file that is no program.
        bool stop;          ///< Stopped by STOPPROGRAM while it runs.
        Ostrel::ProgramStatus status;
        int error;
        const char* screen;
    };
    const Case lCases[] = {
        {"Index.rxe", "long a[3], x, i = 5; task main() { Wait(5); x = a[i]; }", false,
         Ostrel::ProgramStatus::Failed, -1, "File error!"},
        // No program file's header: the firmware takes it for another version's.
        {"Junk.rxe", nullptr, false, Ostrel::ProgramStatus::Failed, -4, "File error!"},
        {"Done.rxe", "long x; task main() { Wait(5); x = 1; }", false, Ostrel::ProgramStatus::Ended,
         0, "Ended"},
        {"Forever.rxe", "task main() { while (true) Wait(10); }", true,
         Ostrel::ProgramStatus::Stopped, 0, "Aborted!"},
    };
    const Sim::ScreenPages lMenu = lBrick->screen();
    const auto lProgramState = [this] {
        const auto lState = lBlock->getProgramState();
        EXPECT_TRUE(lState);
        return lState ? *lState : Ostrel::ProgramState{};
    };
    for (const Case& lCase : lCases) {
        SCOPED_TRACE(lCase.name);
        std::vector<std::uint8_t> lFile(64, 0x4D);
        if (lCase.source != nullptr) {
            std::string lErrors;
            const auto lCompiled = OstrelTest::compileNxc(lCase.source, lErrors);
            ASSERT_TRUE(lCompiled) << lErrors;
            lFile = lCompiled->rxe;
        }
        ASSERT_TRUE(lBrick->putFile(lCase.name, lFile));
        ASSERT_TRUE(lBlock->startProgram(lCase.name));
        if (lCase.source != nullptr) {
            EXPECT_EQ(lProgramState().status, Ostrel::ProgramStatus::Running);
            EXPECT_FALSE(lBrick->lastProgram());
        }
        if (lCase.stop) {
            ASSERT_TRUE(lBlock->stopProgram());
        }
        wait(20);
        // GETCURRENTPROGRAMNAME knows no program; the command module's IO map tells how the
        // last one ended while the screen shows it.
        std::string lName = "?";
        ASSERT_TRUE(lBlock->getCurrentProgramName(lName));
        EXPECT_EQ(lName, "");
        EXPECT_EQ(lProgramState().status, lCase.status);
        EXPECT_EQ(lProgramState().name, lCase.name);
        const auto lEnding = lBrick->lastProgram();
        ASSERT_TRUE(lEnding);
        EXPECT_EQ(static_cast<int>(lEnding->status), static_cast<int>(lCase.status));
        EXPECT_EQ(lEnding->error, lCase.error);
        EXPECT_EQ(lEnding->reason.empty(), lCase.error == 0);
        const Sim::ScreenPages lShown = lBrick->screen();
        EXPECT_NE(lShown, lMenu);
        // The ending's words, centred on the third text line (pixel rows 16-23).
        const std::string lWords = lCase.screen;
        const auto lLeft = static_cast<std::size_t>((100 - Sim::LcdFont::textWidth(lWords)) / 2);
        const auto& lGlyph = Sim::LcdFont::glyph(lWords[0]);
        for (int lColumn = 0; lColumn < Sim::LcdFont::kGlyphWidth; ++lColumn) {
            EXPECT_EQ(lShown[2 * 100 + lLeft + static_cast<std::size_t>(lColumn)],
                      lGlyph[static_cast<std::size_t>(lColumn)]);
        }
        // Shown for 1.5 s, then the menus are back and the status is idle; the name stays,
        // and so does how it ended for the virtual brick's own view.
        wait(1500);
        EXPECT_EQ(lBrick->screen(), lMenu);
        EXPECT_EQ(lProgramState().status, Ostrel::ProgramStatus::Idle);
        EXPECT_EQ(lProgramState().name, lCase.name);
        EXPECT_TRUE(lBrick->lastProgram());
    }
    EXPECT_EQ(lBrick->openHandles(), 0);
}

TEST_F(ProgramOnBrick, AButtonTakesTheEndOffTheScreenAndDoesNothingElse) {
    ASSERT_TRUE(lBrick->putFile("junk.rxe", std::vector<std::uint8_t>(64, 0x4D)));
    const Sim::ScreenPages lMenu = lBrick->screen();
    ASSERT_TRUE(lBlock->startProgram("junk.rxe"));
    EXPECT_NE(lBrick->screen(), lMenu);
    lBrick->press(Sim::Button::Right);
    EXPECT_EQ(lBrick->screen(), lMenu);
    const auto lState = lBlock->getProgramState();
    ASSERT_TRUE(lState);
    EXPECT_EQ(lState->status, Ostrel::ProgramStatus::Idle);
}

} // namespace
