#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// `ostrel button`: presses one of the brick's buttons for its menus.
int runButtonCommand(const std::string& vButton, int vHoldMs, const CommandContext& vContext);
void setupButtonCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
