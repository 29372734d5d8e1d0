#pragma once

#include "support/command_context.h"

#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// What `ostrel set` is told: a setting of the brick and its new value.
struct SetOptions {
    std::string setting; ///< volume, sleep or bluetooth
    int number = 0;      ///< the volume, or the sleep time-out in minutes
    std::string power;   ///< bluetooth: on or off
};

/// `ostrel set volume 0-4`, `ostrel set sleep MINUTES` (0: never), `ostrel set bluetooth
/// on|off`: changes a setting of the brick and shows it as the brick then has it.
int runSetCommand(const SetOptions& vOptions, const CommandContext& vContext);
void setupSetCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
