#pragma once

#include "cli_context.h"

namespace Cli {

/// `ostrel battery`: the battery voltage.
int runBatteryCommand(const CommandContext& vContext);
void setupBatteryCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
