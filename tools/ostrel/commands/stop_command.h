#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

namespace Cli {

/// `ostrel stop`: brakes every motor, then lets them coast, and stops any sound playing.
int runStopCommand(const CommandContext& vContext);
void setupStopCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
