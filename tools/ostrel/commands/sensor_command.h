#pragma once

#include "support/command_context.h"
#include "support/sensor_reading.h"
#include <CLI/CLI.hpp>

namespace Cli {

/// `ostrel sensor PORT TYPE`: one reading.
int runSensorCommand(const SensorOptions& vOptions, const CommandContext& vContext);
void setupSensorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
