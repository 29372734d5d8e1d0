#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// A version as the brick's menu shows it: 1.29, 1.05.
std::string versionText(int vMajor, int vMinor);

/// `ostrel info`: the brick's name, Bluetooth address, firmware, battery and free flash.
int runInfoCommand(const CommandContext& vContext);
void setupInfoCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
