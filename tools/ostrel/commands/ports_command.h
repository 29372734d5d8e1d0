#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

namespace Cli {

/// `ostrel ports`: every input's values and every output's state in one snapshot.
int runPortsCommand(const CommandContext& vContext);
void setupPortsCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
