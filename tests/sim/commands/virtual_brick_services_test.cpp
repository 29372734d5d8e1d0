// What the world does to the virtual brick's flash, programs and mailboxes, and its sound
// files and sleep limit, telegram by telegram (the firmware's own answers are in the
// firmware_*_test files).
#include "sim_fixture.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using OstrelTest::SimBrick;
using Bytes = std::vector<std::uint8_t>;

// Puts a file name into its fixed field of 20 bytes between the head and an optional tail. Shorter
// names are filled up with zeros; anything past 20 characters would be cut off.
Bytes withName(Bytes vHead, const std::string& vName, Bytes vTail = {}) {
    Bytes lField(vName.begin(), vName.end());
    lField.resize(20, 0);
    vHead.insert(vHead.end(), lField.begin(), lField.end());
    vHead.insert(vHead.end(), vTail.begin(), vTail.end());
    return vHead;
}

TEST(VirtualBrickFlash, TheWorldSetsTheFreeSpaceInWholeSectors) {
    SimBrick lSim;
    EXPECT_EQ(Sim::applyWorldCommand(lSim.brick, "flash 5000"), "");
    // Space comes in sectors of 256 bytes, so 5000 is rounded up to 20 sectors, 5120 bytes. The
    // upper bound rules out a whole sector too many.
    EXPECT_GE(lSim.freeFlash(), 5000u);
    EXPECT_LT(lSim.freeFlash(), 5000u + 256u);
    EXPECT_EQ(lSim.brick.freeFlash(), lSim.freeFlash());
    EXPECT_EQ(Sim::applyWorldCommand(lSim.brick, "flash 0"), "");
    EXPECT_EQ(lSim.freeFlash(), 0u);
}

TEST(VirtualBrickPrograms, TheProgramAnswersIntoQueuesTenToNineteen) {
    SimBrick lSim;
    // Posting needs a running program, so the same call that works later must fail here.
    EXPECT_FALSE(lSim.brick.postMessage(12, "too early"));
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "program Demo.rxe"), "");
    // Opcode 0x09 writes to queue 2; the size 6 counts the five letters and the closing NUL.
    const Bytes lHello{0x00, 0x09, 0x02, 0x06, 'h', 'e', 'l', 'l', 'o', 0x00};
    EXPECT_EQ(lSim.ask(lHello), (Bytes{0x02, 0x09, 0x00}));
    EXPECT_EQ(lSim.brick.messages(2), (std::vector<std::string>{"hello"}));
    EXPECT_FALSE(lSim.brick.postMessage(9, "not the program's"));

    // Six messages go into a queue that holds five, so "one" is pushed out and "two" becomes the
    // oldest.
    for (const char* lMessage : {"one", "two", "three", "four", "five", "six"}) {
        ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, std::string("post 12 ") + lMessage), "");
    }
    // Five fit a queue: the oldest went. Keeping leaves it queued.
    Bytes lRead = lSim.ask({0x00, 0x13, 0x0C, 0x00, 0x00});
    // The last request byte says whether to remove the message; here it is 0. The reply gives
    // status, local queue and size 4, which is "two" with its NUL.
    EXPECT_EQ(Bytes(lRead.begin() + 2, lRead.begin() + 9),
              (Bytes{0x00, 0x00, 0x04, 't', 'w', 'o', 0}));
    lRead = lSim.ask({0x00, 0x13, 0x0C, 0x00, 0x01});
    EXPECT_EQ(lRead[5], 't');
    // "two" is gone only now, after the second read asked for removal. This also settles which
    // message that read returned, since "three" begins with a "t" as well.
    EXPECT_EQ(lSim.brick.messages(12), (std::vector<std::string>{"three", "four", "five", "six"}));
}

TEST(VirtualBrickPrograms, SoundFilesAndTheSleepLimit) {
    SimBrick lSim;
    EXPECT_EQ(lSim.ask(withName({0x00, 0x02, 0x00}, "Nothing.rso")), (Bytes{0x02, 0x02, 0xC0}));
    EXPECT_EQ(lSim.ask(withName({0x00, 0x02, 0x01}, "! Click.rso")), (Bytes{0x02, 0x02, 0x00}));
    ASSERT_TRUE(lSim.brick.lastTone());
    EXPECT_EQ(lSim.brick.lastTone()->file, "! Click.rso");
    EXPECT_TRUE(lSim.brick.lastTone()->loop);
    lSim.ask({0x00, 0x0C});
    EXPECT_TRUE(lSim.brick.lastTone()->stopped);

    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "sleep 5"), "");
    // E0 93 04 00 is 0x000493E0, 300000 ms, the five minutes set above.
    EXPECT_EQ(lSim.ask({0x00, 0x0D}), (Bytes{0x02, 0x0D, 0x00, 0xE0, 0x93, 0x04, 0x00}));
}

TEST(VirtualBrickPrograms, WorldLinesRefuseWhatCannotBe) {
    SimBrick lSim;
    // Only the start of each answer is compared. The upper limit 71582 is the most whole minutes
    // whose milliseconds fit in 32 bits: 71582 * 60000 is 4294920000, and one minute more would
    // overflow.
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
        EXPECT_EQ(lAnswer.rfind(lCase.second, 0), 0u) << lCase.first << ": " << lAnswer;
    }
    // The file has to exist before it can be started, so these two lines depend on their order.
    EXPECT_EQ(Sim::applyWorldCommand(lSim.brick, "file Rover.rxe 2000"), "");
    EXPECT_EQ(Sim::applyWorldCommand(lSim.brick, "program Rover.rxe"), "");
}

} // namespace
