#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Cli {

/// What `ostrel irlink` was asked for.
struct IrLinkOptions {
    std::string port;
    int channel = 1;
    std::string output;               ///< A, B, or AB for both at once.
    std::vector<std::string> actions; ///< A speed, brake or float; for AB one word each.
    int repeats = 1;                  ///< How many times the command is sent, 1-5.
};

/// `ostrel irlink PORT CHANNEL A|B SPEED|brake|float` or `... AB A-WORD B-WORD` (combo direct
/// with forward/backward/brake/float, combo PWM when a word is a speed): a Power Functions
/// command sent through a HiTechnic IRLink.
int runIrLinkCommand(const IrLinkOptions& vOptions, const CommandContext& vContext);
void setupIrLinkCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
