#pragma once

#include "cli_context.h"

#include <string>

namespace Cli {

/// What `ostrel sensor` was asked for.
struct SensorOptions {
    std::string port; ///< 1 to 4.
    std::string type; ///< touch, light, ..., color-off.
};

/// `ostrel sensor PORT TYPE`: one reading.
int runSensorCommand(const SensorOptions& vOptions, const CommandContext& vContext);
void setupSensorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

/// Binds PORT and TYPE of `ostrel sensor` and `ostrel watch`.
void addSensorArguments(CLI::App& vCommand, SensorOptions& vOptions);

} // namespace Cli
