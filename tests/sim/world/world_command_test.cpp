// The world language: what it accepts, what it refuses and why.
#include <ostrel/sim/virtual_brick.h>
#include <ostrel/sim/world_command.h>

#include "world/sensor_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Runs the lines in order on one brick, so the checks at the end see the sum of them: port 1 is
// empty because it was unplugged again, and port 4 has its sensor although the line ends in a
// comment. Port and motor names are taken in either case, as "s3" and "stall a" show, and readings
// can be set on a port with nothing plugged in.
TEST(WorldCommand, AppliesValidLines) {
    // Shared with the brick, so that the test can read from its own pointer how far "step 250"
    // moved the time.
    auto lClock = std::make_shared<Sim::ManualClock>();
    Sim::VirtualBrick lBrick(lClock);
    for (const char* lLine : {"plug 1 touch",
                              "press 1",
                              "release 1",
                              "unplug 1",
                              "plug 2 light",
                              "light 2 60",
                              "light 2 60 5",
                              "sound 3 40",
                              "color 4 green",
                              "color 4 white 90",
                              "distance 4 35.5",
                              "approach 4 b 20",
                              "approach 4 off",
                              "stall a",
                              "free A",
                              "load C 40",
                              "battery 7.2",
                              "firmware 1.28",
                              "name MYNXT",
                              "address 00:16:53:01:02:03",
                              "flash 1000",
                              "step 250",
                              "",
                              "   # a comment",
                              "plug 4 ultrasonic # trailing comment",
                              "plug s3 sound"}) {
        EXPECT_EQ(Sim::applyWorldCommand(lBrick, lLine), "") << lLine;
    }
    EXPECT_EQ(lBrick.batteryMillivolts(), 7200);
    EXPECT_EQ(lBrick.name(), "MYNXT");
    EXPECT_EQ(lBrick.device(3), Sim::Device::Ultrasonic);
    EXPECT_EQ(lBrick.device(0), Sim::Device::None);
    EXPECT_EQ(lBrick.device(2), Sim::Device::Sound);
    EXPECT_EQ(lBrick.bluetoothAddress(), (std::array<std::uint8_t, 6>{0, 0x16, 0x53, 1, 2, 3}));
    EXPECT_EQ(lClock->now(), std::chrono::milliseconds(250));
    // "free A" came after "stall a" and leaves no load, while the load set on motor C stays.
    EXPECT_EQ(lBrick.motor(0).load, 0);
    EXPECT_EQ(lBrick.motor(2).load, 40);
}

// Each line has to be refused with an answer that contains the given text; the rest of the message
// is free to change. Several lines sit just past a limit: level 101 of 100, firmware minor 256,
// and a name of 16 letters where 15 fit.
TEST(WorldCommand, RefusesBadLinesWithAReason) {
    Sim::VirtualBrick lBrick(std::make_shared<Sim::ManualClock>());
    struct Case {
        const char* line;
        const char* why;
    };
    for (const Case& lCase : {Case{"plug 5 touch", "input port '5' is not 1 to 4"},
                              Case{"plug S5 touch", "input port 'S5' is not 1 to 4"},
                              Case{"plug SS1 touch", "input port 'SS1' is not 1 to 4"},
                              Case{"plug 1 laser", "unknown device 'laser'"},
                              Case{"plug 1", "usage: plug PORT"},
                              Case{"light 2 101", "light level '101' is not a whole number"},
                              Case{"light 2 fifty", "light level 'fifty'"},
                              Case{"color 1 purple", "unknown color 'purple'"},
                              Case{"distance 1 -3", "distance '-3' is not a number"},
                              Case{"approach 1 D 20", "output port 'D'"},
                              Case{"stall D", "output port 'D'"},
                              Case{"free", "usage: stall MOTOR, or free MOTOR"},
                              Case{"load A 101", "load '101' is not a whole number from 0 to 100"},
                              Case{"battery", "usage: battery VOLTS"},
                              Case{"firmware 1", "is not MAJOR.MINOR"},
                              Case{"firmware 1.256", "is not MAJOR.MINOR"},
                              Case{"firmware 1.x", "is not MAJOR.MINOR"},
                              Case{"name ABCDEFGHIJKLMNOP", "at most 15 characters"},
                              Case{"address 00:16:53", "six hex pairs"},
                              Case{"step 1.5", "step '1.5' is not a whole number"},
                              Case{"fly 3", "unknown command 'fly'"}}) {
        const std::string lWhy = Sim::applyWorldCommand(lBrick, lCase.line);
        EXPECT_NE(lWhy.find(lCase.why), std::string::npos) << lCase.line << " -> " << lWhy;
    }
    // Read up to the NUL, these would pass for "press 1" and "name A".
    for (const std::string& lLine : {std::string("press 1\0junk", 12), std::string("name A\0B", 8),
                                     std::string("name A\x1b")}) {
        // The first two strings are built with their lengths, 12 and 8, since a plain literal
        // would end at the NUL and the junk behind it would be gone. The third has an escape
        // character instead.
        EXPECT_EQ(Sim::applyWorldCommand(lBrick, lLine),
                  "a world line holds no control characters");
    }
    // The refused lines must leave no trace: port 1 is not pressed and the name is still the one a
    // new brick has.
    EXPECT_FALSE(lBrick.input(0).pressed);
    EXPECT_EQ(lBrick.name(), "NXT");
}

// The list an unknown verb is answered with holds every verb there is: each one listed is taken
// (with a sensor of the catalogue plugged that senses it), and the catalogue's are all there.
TEST(WorldCommand, AnUnknownVerbListsEveryVerb) {
    Sim::VirtualBrick lBrick{std::make_shared<Sim::ManualClock>()};
    const std::string lWhy = Sim::applyWorldCommand(lBrick, "fly 3");
    const auto lOpen = lWhy.find('(');
    ASSERT_NE(lOpen, std::string::npos) << lWhy;
    // Takes the text between the first opening and the last closing parenthesis of the answer,
    // then turns semicolons into commas so that one separator splits the whole list.
    std::string lList = lWhy.substr(lOpen + 1, lWhy.rfind(')') - lOpen - 1);
    std::replace(lList.begin(), lList.end(), ';', ',');
    std::istringstream lItems(lList);
    std::vector<std::string> lVerbs;
    for (std::string lItem; std::getline(lItems, lItem, ',');) {
        // Keeps the last word of an item, which drops leading spaces and any words before the
        // verb. For an item without a space rfind gives npos, and npos + 1 wraps to 0, so the
        // whole item is kept.
        lVerbs.push_back(lItem.substr(lItem.rfind(' ') + 1));
    }
    for (const char* lExpected : {"button", "rate", "angle", "temperature", "accel", "pressure"}) {
        EXPECT_NE(std::find(lVerbs.begin(), lVerbs.end(), lExpected), lVerbs.end())
            << lExpected << " in " << lWhy;
    }
    std::vector<std::string> lTaken;
    for (const std::string& lModel : Sim::sensorModelNames()) {
        for (const std::string& lVerb : lVerbs) {
            // Plugged in anew before each verb, because a verb tried before, such as unplug, can
            // leave the port changed.
            ASSERT_EQ(Sim::applyWorldCommand(lBrick, "plug 2 " + lModel), "");
            // The line is mostly incomplete, and that is fine: a usage error also proves that the
            // verb is known. A verb may be unknown for one sensor and taken for another, so a
            // single match among the models is enough, and repeats in the list do no harm.
            if (Sim::applyWorldCommand(lBrick, lVerb + " 2").find("unknown command") ==
                std::string::npos) {
                lTaken.push_back(lVerb);
            }
        }
    }
    for (const std::string& lVerb : lVerbs) {
        EXPECT_NE(std::find(lTaken.begin(), lTaken.end(), lVerb), lTaken.end()) << lVerb;
    }
}

// A brick made without a clock argument does not run on a ManualClock, so there is no time for the
// test to step, and the refusal has to name what is needed.
TEST(WorldCommand, StepNeedsAManualClock) {
    Sim::VirtualBrick lBrick;
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "step 10").find("manual clock"), std::string::npos);
}

} // namespace
