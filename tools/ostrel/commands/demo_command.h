#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

namespace Cli {

/// `ostrel demo`: the demo robot, on its own virtual brick and world unless --link (or
/// OSTREL_LINK) names a brick to run it on.
int runDemoCommand(const CommandContext& vContext);
void setupDemoCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
