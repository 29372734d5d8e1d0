// The virtual brick's flash, programs, mailboxes, sound files and sleep limit, telegram by
// telegram, with the status bytes the firmware answers.
#include "sim_fixture.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using OstrelTest::SimBrick;
using Bytes = std::vector<std::uint8_t>;

// Talks to the brick's file, program, mailbox and sound commands and compares the replies byte by
// byte. Requests open with 0x01 for system commands or 0x00 for direct ones; replies open with
// 0x02, the command and a status byte. File names travel in a field of 20 bytes padded with zeros,
// which withName() builds for requests and expected replies alike. World lines and direct calls on
// the brick act on the same state from the other side, to prepare a case or confirm what a
// telegram did. Each test has its own brick, which already holds files such as Demo.rxe.
Bytes withName(Bytes vHead, const std::string& vName, Bytes vTail = {}) {
    Bytes lField(vName.begin(), vName.end());
    lField.resize(20, 0);
    vHead.insert(vHead.end(), lField.begin(), lField.end());
    vHead.insert(vHead.end(), vTail.begin(), vTail.end());
    return vHead;
}

// A silent brick or a cut-off reply gives 0xFF, which matches none of the statuses expected in
// these tests.
std::uint8_t status(const Bytes& vReply) { return vReply.size() >= 3 ? vReply[2] : 0xFF; }

// The names a search finds, following it to its end and closing it.
std::vector<std::string> search(SimBrick& vSim, const std::string& vPattern) {
    std::vector<std::string> lNames;
    Bytes lReply = vSim.ask(withName({0x01, 0x86}, vPattern));
    // A search without a match returns here with nothing to close, as it has taken no handle; the
    // handle count at the end of the pattern test relies on that.
    if (status(lReply) != 0x00) {
        return lNames;
    }
    const std::uint8_t lHandle = lReply[3];
    // The first reply already carries a name, so it is stored before the next one is asked for.
    // Names start at byte 4 and end at their null byte.
    while (status(lReply) == 0x00) {
        lNames.emplace_back(reinterpret_cast<const char*>(&lReply[4]));
        lReply = vSim.ask({0x01, 0x87, lHandle});
    }
    EXPECT_EQ(status(lReply), 0x87);
    // Running out of matches does not release the handle, so it is closed explicitly.
    EXPECT_EQ(vSim.ask({0x01, 0x84, lHandle}), (Bytes{0x02, 0x84, 0x00, lHandle}));
    return lNames;
}

TEST(VirtualBrickFlash, SearchesTakeTheFourPatternForms) {
    SimBrick lSim;
    // Joins the .rtm file of the same name already in flash, so that the "Try-Touch.*" pattern has
    // two matches; the expected list also fixes their order.
    ASSERT_TRUE(lSim.brick.putFile("Try-Touch.rso", Bytes(10)));
    const std::pair<std::string, std::vector<std::string>> lCases[] = {
        {"*.rxe", {"Demo.rxe"}},
        {"Try-Touch.*", {"Try-Touch.rtm", "Try-Touch.rso"}},
        {"! Click.rso", {"! Click.rso"}},
        {"*.zip", {}},
    };
    for (const auto& lCase : lCases) {
        EXPECT_EQ(search(lSim, lCase.first), lCase.second) << lCase.first;
    }
    EXPECT_EQ(search(lSim, "*.*").size(), 11u);
    EXPECT_EQ(lSim.brick.openHandles(), 0);
}

TEST(VirtualBrickFlash, SixteenHandlesAndTheFirmwaresRefusals) {
    SimBrick lSim;
    for (int lIndex = 0; lIndex < 16; ++lIndex) {
        // Searches draw on the same 16 handles as opened files, which is why opening Demo.rxe
        // afterwards is refused.
        EXPECT_EQ(status(lSim.ask(withName({0x01, 0x86}, "*.*"))), 0x00) << lIndex;
    }
    EXPECT_EQ(status(lSim.ask(withName({0x01, 0x80}, "Demo.rxe"))), 0x81);
    EXPECT_EQ(lSim.brick.openHandles(), 16);
    for (std::uint8_t lHandle = 0; lHandle < 16; ++lHandle) {
        lSim.ask({0x01, 0x84, lHandle});
    }
    // Handle 3 was closed in the loop above, so closing it again is an error.
    EXPECT_EQ(status(lSim.ask({0x01, 0x84, 0x03})), 0x88);

    EXPECT_EQ(status(lSim.ask(withName({0x01, 0x81}, "Demo.rxe", {10, 0, 0, 0}))), 0x8F);
    EXPECT_EQ(status(lSim.ask(withName({0x01, 0x81}, "a/b.txt", {10, 0, 0, 0}))), 0x92);
    // The size is 0x100000, or 1,048,576 bytes, far beyond the 110,592 a new brick has free.
    EXPECT_EQ(status(lSim.ask(withName({0x01, 0x89}, "big.rxe", {0, 0, 0x10, 0}))), 0x89);
    EXPECT_EQ(status(lSim.ask(withName({0x01, 0x80}, "none.txt"))), 0x87);
    EXPECT_EQ(lSim.ask(withName({0x01, 0x85}, "none.txt")),
              withName({0x02, 0x85, 0x87}, "none.txt"));

    // A file being written is busy, and takes no more than its size.
    const Bytes lOpened = lSim.ask(withName({0x01, 0x8B}, "log.txt", {4, 0, 0, 0}));
    // The expected reply borrows the handle from the actual one, so the test fixes every byte
    // except the handle's number.
    ASSERT_EQ(lOpened, (Bytes{0x02, 0x8B, 0x00, lOpened[3]}));
    EXPECT_EQ(status(lSim.ask(withName({0x01, 0x80}, "log.txt"))), 0x8B);
    // Five bytes are sent to a file of four: the error comes with the count 4, low byte first.
    EXPECT_EQ(lSim.ask({0x01, 0x83, lOpened[3], 'a', 'b', 'c', 'd', 'e'}),
              (Bytes{0x02, 0x83, 0x8E, lOpened[3], 4, 0}));
}

TEST(VirtualBrickFlash, FreeFlashFollowsTheFiles) {
    SimBrick lSim;
    // Takes the free flash from bytes 29 to 32 of the device information, low byte first. Files
    // count byte for byte: 110592 - 1000 = 109592.
    const auto lFree = [&lSim] {
        const Bytes lInfo = lSim.ask({0x01, 0x9B});
        return static_cast<std::uint32_t>(lInfo[29] | lInfo[30] << 8 | lInfo[31] << 16 |
                                          lInfo[32] << 24);
    };
    EXPECT_EQ(lFree(), 110592u);
    ASSERT_TRUE(lSim.brick.putFile("data.txt", Bytes(1000)));
    EXPECT_EQ(lFree(), 109592u);
    EXPECT_EQ(Sim::applyWorldCommand(lSim.brick, "flash 5000"), "");
    EXPECT_EQ(lFree(), 5000u);
}

TEST(VirtualBrickPrograms, StartingAndStoppingResetsMotorsAndSensors) {
    SimBrick lSim;
    EXPECT_EQ(lSim.ask({0x00, 0x01}), (Bytes{0x02, 0x01, 0xEC}));
    EXPECT_EQ(status(lSim.ask({0x00, 0x11})), 0xEC);
    EXPECT_EQ(lSim.ask(withName({0x00, 0x00}, "Nothing.rxe")), (Bytes{0x02, 0x00, 0xBD}));
    EXPECT_EQ(lSim.ask(withName({0x00, 0x00}, "! Click.rso")), (Bytes{0x02, 0x00, 0xBD}));

    // Gives the motor a speed and the input a type, and lets half a second pass, so that starting
    // the program has something to clear.
    lSim.ask({0x00, 0x04, 0x00, 75, 0x01, 0, 0, 0x20, 0, 0, 0, 0});
    lSim.ask({0x00, 0x05, 0x00, 0x01, 0x20});
    lSim.wait(500);
    EXPECT_EQ(lSim.ask(withName({0x00, 0x00}, "Demo.rxe")), (Bytes{0x02, 0x00, 0x00}));
    EXPECT_EQ(lSim.ask({0x00, 0x11}), withName({0x02, 0x11, 0x00}, "Demo.rxe"));
    const Bytes lMotor = lSim.ask({0x00, 0x06, 0x00});
    EXPECT_EQ(lMotor[4], 0);                          // power
    EXPECT_EQ(lMotor[21], 0);                         // rotation count
    EXPECT_EQ(lSim.ask({0x00, 0x07, 0x00})[6], 0x00); // input type: none
    EXPECT_EQ(lSim.brick.currentProgram(), "Demo.rxe");

    EXPECT_EQ(lSim.ask({0x00, 0x01}), (Bytes{0x02, 0x01, 0x00}));
    EXPECT_EQ(lSim.brick.currentProgram(), "");
}

TEST(VirtualBrickPrograms, MailboxesAnswerEveryCase) {
    SimBrick lSim;
    // The size byte 6 counts the closing null as well as the five letters.
    const Bytes lHello{0x00, 0x09, 0x02, 0x06, 'h', 'e', 'l', 'l', 'o', 0x00};
    EXPECT_EQ(lSim.ask(lHello), (Bytes{0x02, 0x09, 0xEC}));
    EXPECT_EQ(status(lSim.ask({0x00, 0x13, 0x0C, 0x00, 0x01})), 0xEC);
    EXPECT_FALSE(lSim.brick.postMessage(12, "too early"));

    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "program Demo.rxe"), "");
    EXPECT_EQ(lSim.ask(lHello), (Bytes{0x02, 0x09, 0x00}));
    EXPECT_EQ(lSim.brick.messages(2), (std::vector<std::string>{"hello"}));
    // Messages can be written to inboxes below 10, so inbox 0x0A is refused; the next line is
    // refused for its declared size of 60.
    EXPECT_EQ(status(lSim.ask({0x00, 0x09, 0x0A, 0x02, 'x', 0x00})), 0xEE);
    EXPECT_EQ(status(lSim.ask({0x00, 0x09, 0x00, 60})), 0xED);

    // Reading an empty queue still returns the full 64 bytes, with 0x40 as the status.
    const Bytes lEmpty = lSim.ask({0x00, 0x13, 0x0C, 0x03, 0x01});
    ASSERT_EQ(lEmpty.size(), 64u);
    EXPECT_EQ(lEmpty[2], 0x40);
    EXPECT_EQ(lEmpty[3], 0x03); // the local inbox, echoed
    // Queue 0x14 is 20, one past the last queue a program can post to.
    EXPECT_EQ(status(lSim.ask({0x00, 0x13, 0x14, 0x00, 0x01})), 0xEE);

    for (const char* lMessage : {"one", "two", "three", "four", "five", "six"}) {
        ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, std::string("post 12 ") + lMessage), "");
    }
    // Five fit a queue: the oldest went. Keeping leaves it queued.
    Bytes lRead = lSim.ask({0x00, 0x13, 0x0C, 0x00, 0x00});
    // Status, local inbox, then the size 4, which is "two" with its null.
    EXPECT_EQ(Bytes(lRead.begin() + 2, lRead.begin() + 9),
              (Bytes{0x00, 0x00, 0x04, 't', 'w', 'o', 0}));
    // The last byte is now 1, which removes the message once read. "two" and "three" share their
    // first letter, so the queue contents checked next are what prove that exactly one message
    // went.
    lRead = lSim.ask({0x00, 0x13, 0x0C, 0x00, 0x01});
    EXPECT_EQ(lRead[5], 't');
    EXPECT_EQ(lSim.brick.messages(12), (std::vector<std::string>{"three", "four", "five", "six"}));

    // Once the program stops, the mailboxes answer 0xEC again.
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "program stop"), "");
    EXPECT_EQ(status(lSim.ask({0x00, 0x13, 0x0C, 0x00, 0x01})), 0xEC);
}

TEST(VirtualBrickPrograms, SoundFilesAndTheSleepLimit) {
    SimBrick lSim;
    EXPECT_EQ(lSim.ask(withName({0x00, 0x02, 0x00}, "Nothing.rso")), (Bytes{0x02, 0x02, 0xBD}));
    EXPECT_EQ(lSim.ask(withName({0x00, 0x02, 0x01}, "! Click.rso")), (Bytes{0x02, 0x02, 0x00}));
    // Stops the test if no sound was recorded, since the next lines dereference the result.
    ASSERT_TRUE(lSim.brick.lastTone());
    EXPECT_EQ(lSim.brick.lastTone()->file, "! Click.rso");
    EXPECT_TRUE(lSim.brick.lastTone()->loop);
    lSim.ask({0x00, 0x0C});
    // Stopping marks the recorded sound instead of discarding it.
    EXPECT_TRUE(lSim.brick.lastTone()->stopped);

    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "sleep 5"), "");
    // Five minutes are 300,000 ms, or 0x000493E0, sent low byte first.
    EXPECT_EQ(lSim.ask({0x00, 0x0D}), (Bytes{0x02, 0x0D, 0x00, 0xE0, 0x93, 0x04, 0x00}));
}

TEST(VirtualBrickPrograms, WorldLinesRefuseWhatCannotBe) {
    SimBrick lSim;
    // The rows share one brick, so "program stop" also shows that the refused start before it left
    // nothing running. The sleep limit ends at 71582 minutes because one more would no longer fit
    // 32 bits of milliseconds.
    const std::pair<const char*, const char*> lCases[] = {
        {"post 12 hi", "no program is running to post it"},
        {"post 9 hi", "queue '9' is not a whole number from 10 to 19"},
        {"program Nothing.rxe", "there is no program 'Nothing.rxe' in flash"},
        {"program stop", "no program is running"},
        {"file Demo.rxe 10", "cannot put 'Demo.rxe' into flash"},
        {"sleep soon", "sleep limit 'soon' is not a whole number from 0 to 71582"},
    };
    for (const auto& lCase : lCases) {
        const std::string lAnswer = Sim::applyWorldCommand(lSim.brick, lCase.first);
        // rfind with position 0 tests for a prefix, so an answer may say more after the expected
        // text.
        EXPECT_EQ(lAnswer.rfind(lCase.second, 0), 0u) << lCase.first << ": " << lAnswer;
    }
    EXPECT_EQ(Sim::applyWorldCommand(lSim.brick, "file Rover.rxe 2000"), "");
    EXPECT_EQ(Sim::applyWorldCommand(lSim.brick, "program Rover.rxe"), "");
}

} // namespace
