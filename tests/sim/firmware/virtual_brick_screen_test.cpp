// The virtual brick's screen and its buttons: what it draws, and how its menus answer presses.
#include "firmware/lcd_font.h"
#include "sim_fixture.h"
#include "vm/idle_program.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

namespace {

using Sim::Button;

bool dark(const Sim::ScreenPages& vPages, int vX, int vY) {
    return ((vPages[static_cast<std::size_t>(vY / 8 * 100 + vX)] >> (vY % 8)) & 1) != 0;
}

// Whether `vText` is drawn in the brick's font, dark on light, with its top left at (vX, vY):
// every pixel of every cell, the gaps between glyphs included.
bool showsText(const Sim::ScreenPages& vPages, int vX, int vY, const std::string& vText) {
    for (std::size_t lIndex = 0; lIndex < vText.size(); ++lIndex) {
        const auto& lGlyph = Sim::LcdFont::glyph(vText[lIndex]);
        for (int lColumn = 0; lColumn < Sim::LcdFont::kAdvance; ++lColumn) {
            for (int lRow = 0; lRow < Sim::LcdFont::kGlyphHeight; ++lRow) {
                const bool lInk = lColumn < Sim::LcdFont::kGlyphWidth &&
                                  ((lGlyph[static_cast<std::size_t>(lColumn)] >> lRow) & 1);
                const int lX = vX + static_cast<int>(lIndex) * Sim::LcdFont::kAdvance + lColumn;
                if (lX < 100 && dark(vPages, lX, vY + lRow) != lInk) {
                    return false;
                }
            }
        }
    }
    return true;
}

int centred(const std::string& vText) { return (100 - Sim::LcdFont::textWidth(vText)) / 2; }

// The menu item in the highlighted bar is drawn light on dark.
bool showsItem(const Sim::ScreenPages& vPages, const std::string& vItem) {
    Sim::ScreenPages lInverted;
    for (std::size_t lIndex = 0; lIndex < vPages.size(); ++lIndex) {
        lInverted[lIndex] = static_cast<std::uint8_t>(~vPages[lIndex]);
    }
    return showsText(lInverted, centred(vItem), 32, vItem);
}

struct VirtualBrickScreenTest : ::testing::Test {
    OstrelTest::SimBrick sim;
};

TEST_F(VirtualBrickScreenTest, TheNameOnTheStatusLineFollowsTheWorld) {
    EXPECT_TRUE(showsText(sim.brick.screen(), centred("NXT"), 0, "NXT"));
    ASSERT_EQ(Sim::applyWorldCommand(sim.brick, "name Rover"), "");
    const auto lScreen = sim.brick.screen();
    EXPECT_TRUE(showsText(lScreen, centred("Rover"), 0, "Rover"));
    EXPECT_FALSE(showsText(lScreen, centred("NXT"), 0, "NXT"));
    EXPECT_TRUE(showsItem(lScreen, "My Files"));
}

TEST_F(VirtualBrickScreenTest, ArrowsMoveRoundTheMenuAndEnterOpensTheFileLists) {
    sim.brick.press(Button::Right);
    EXPECT_TRUE(showsItem(sim.brick.screen(), "NXT Program"));
    sim.brick.press(Button::Left);
    sim.brick.press(Button::Left);
    EXPECT_TRUE(showsItem(sim.brick.screen(), "Bluetooth"));
    sim.brick.press(Button::Right);
    sim.brick.press(Button::Enter);
    EXPECT_TRUE(showsItem(sim.brick.screen(), "Software files"));
    sim.brick.press(Button::Right);
    sim.brick.press(Button::Enter);
    EXPECT_TRUE(showsItem(sim.brick.screen(), "! Attention.rso")); // a new brick's newest sound
    sim.brick.press(Button::Exit);
    sim.brick.press(Button::Exit);
    EXPECT_TRUE(showsItem(sim.brick.screen(), "My Files"));
}

TEST_F(VirtualBrickScreenTest, EnterRunsAProgramAndExitStopsIt) {
    ASSERT_TRUE(sim.brick.putFile("Old.rxe", Sim::Vm::idleProgram(80)));
    ASSERT_TRUE(sim.brick.putFile("New.rxe", Sim::Vm::idleProgram(80)));
    ASSERT_TRUE(sim.brick.putFile("Beep.rso", std::vector<std::uint8_t>(30, 1)));
    sim.brick.press(Button::Enter);
    sim.brick.press(Button::Enter);
    EXPECT_TRUE(showsItem(sim.brick.screen(), "New.rxe"));                 // newest first
    EXPECT_TRUE(showsText(sim.brick.screen(), centred("1/3"), 48, "1/3")); // and Demo.rxe
    sim.brick.press(Button::Right);
    sim.brick.press(Button::Enter);
    EXPECT_EQ(sim.brick.currentProgram(), "Old.rxe");
    const auto lRunning = sim.brick.screen();
    EXPECT_TRUE(showsText(lRunning, centred("Running"), 16, "Running"));
    EXPECT_TRUE(showsItem(lRunning, "Old.rxe"));

    sim.brick.press(Button::Left); // only exit reaches a running program
    EXPECT_EQ(sim.brick.currentProgram(), "Old.rxe");
    sim.brick.press(Button::Exit);
    EXPECT_EQ(sim.brick.currentProgram(), "");
    EXPECT_TRUE(showsItem(sim.brick.screen(), "Old.rxe"));
}

TEST_F(VirtualBrickScreenTest, WhatAHostDrawsStaysUntilTheBrickHasNewsAndPressesComeThroughTheUi) {
    // WRITE IO MAP of the display at offset 119 + 750 (page 7, column 50): all dark.
    std::vector<std::uint8_t> lWrite{0x01, 0x95, 0x01, 0x00, 0x0A, 0x00, 0x65, 0x03, 4, 0};
    lWrite.insert(lWrite.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(sim.ask(lWrite).at(2), 0x00);
    EXPECT_FALSE(dark(sim.brick.screen(), 54, 60));
    EXPECT_TRUE(dark(sim.brick.screen(), 53, 60));

    // A press a host inserts into the user interface's IO map (offset 28): right.
    ASSERT_EQ(sim.ask({0x01, 0x95, 0x01, 0x00, 0x0C, 0x00, 28, 0, 1, 0, 3}).at(2), 0x00);
    EXPECT_TRUE(showsItem(sim.brick.screen(), "NXT Program"));
    // It is taken: the byte reads 0 again.
    const auto lRead = sim.ask({0x01, 0x94, 0x01, 0x00, 0x0C, 0x00, 28, 0, 1, 0});
    EXPECT_EQ(lRead.at(9), 0);
}

TEST_F(VirtualBrickScreenTest, AnUnknownButtonIsRefused) {
    EXPECT_EQ(Sim::applyWorldCommand(sim.brick, "button up"),
              "unknown button 'up' (left, right, enter or exit)");
    EXPECT_EQ(Sim::applyWorldCommand(sim.brick, "button right"), "");
    EXPECT_TRUE(showsItem(sim.brick.screen(), "NXT Program"));
}

} // namespace
