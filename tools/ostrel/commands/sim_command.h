#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

namespace Cli {

/// `ostrel sim`: serves a virtual brick over TCP and, with --pty, on a pseudo-terminal, until
/// SIGINT or SIGTERM. Its world is set with --scenario and --set at start and with world lines
/// typed on standard input while it runs.
void setupSimCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
