#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

namespace Cli {

/// `ostrel battery`: the battery voltage.
int runBatteryCommand(const CommandContext& vContext);
void setupBatteryCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
