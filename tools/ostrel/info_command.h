#pragma once

#include "cli_context.h"

namespace Cli {

/// `ostrel info`: the brick's name, Bluetooth address, firmware, battery and free flash.
int runInfoCommand(const CommandContext& vContext);
void setupInfoCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
