#pragma once

#include "firmware/firmware_modules.h"
#include "protocol/module_maps.h"

#include <ostrel/sim/virtual_brick.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace Sim {

struct BrickState;

/// Where in the display module's IO map the screen lies.
constexpr std::size_t kScreenOffset = Ostrel::ModuleMaps::Display::kScreen;
constexpr std::size_t kScreenBytes = Ostrel::ModuleMaps::Display::kScreenBytes;
/// Where in the user interface module's IO map a host inserts a button press.
constexpr std::size_t kUiButtonOffset = Ostrel::ModuleMaps::Ui::kButton;

/// Where the brick's menus stand. The menus go as far as a brick's own need to find and run a
/// program: the main menu (My Files, NXT Program, View, Settings, Bluetooth; only My Files
/// opens), the three file folders (software, sound and other files), each folder's file list,
/// and the running program's screen. Enter on a program in the list runs it, exit on the
/// running screen stops it, exit elsewhere goes back one level; the arrows move round.
struct BrickMenu {
    int level = 0; ///< 0 main menu, 1 folders, 2 a folder's files.
    int mainItem = 0;
    int folder = 0;
    int fileItem = 0;
    /// What the screen was last drawn from; the screen is drawn again only when it changes,
    /// so what a host wrote to the display memory stays until the brick has news to show.
    std::string drawn;
    /// A running program has drawn on the screen: its drawing stays until the program ends.
    bool programScreen = false;
};

/// Acts on one press as the brick's user interface does (stopping a running program on exit).
void pressButton(BrickState& vState, Button vButton, std::chrono::microseconds vNow);

/// Takes a press a host inserted into the user interface's IO map, if any.
void takeInsertedButton(BrickState& vState, std::chrono::microseconds vNow);

/// Draws the brick's screen into the display module's IO map when what it shows has changed.
void refreshScreen(BrickState& vState);

/// The screen's 800 bytes in the display module's IO map.
std::uint8_t* screenMemory(BrickState& vState);

} // namespace Sim
