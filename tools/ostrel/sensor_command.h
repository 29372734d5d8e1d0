#pragma once

#include "cli_context.h"
#include "sensor_reading.h"

namespace Cli {

/// `ostrel sensor PORT TYPE`: one reading.
int runSensorCommand(const SensorOptions& vOptions, const CommandContext& vContext);
void setupSensorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
