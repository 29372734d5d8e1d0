#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <ostrel/screen_bitmap.h>

#include <string>

namespace Cli {

struct ScreenOptions {
    std::string png; ///< Also write the screen to this PNG file.
    int scale = 1;   ///< PNG pixels per screen pixel.
    bool watch = false;
    int intervalMs = 200;
};

/// The screen as text, two rows of pixels per line: upper half block, lower, both or a blank.
std::string halfBlocks(const Ostrel::ScreenBitmap& vScreen);

/// `ostrel screen`: the brick's LCD, drawn in the terminal or saved as PNG.
int runScreenCommand(const ScreenOptions& vOptions, const CommandContext& vContext);
void setupScreenCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
