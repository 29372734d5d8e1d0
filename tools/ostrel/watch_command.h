#pragma once

#include "cli_context.h"
#include "sensor_reading.h"

namespace Cli {

/// What `ostrel watch` was asked for.
struct WatchOptions {
    SensorOptions sensor;
    int intervalMs = 200;   ///< Between readings.
    int count = 0;          ///< Readings to take; 0 until interrupted.
    bool keepAlive = false; ///< Send KEEPALIVE once a minute.
};

/// `ostrel watch PORT TYPE`: live readings, redrawn with a bar on a terminal, one line each
/// otherwise.
int runWatchCommand(const WatchOptions& vOptions, const CommandContext& vContext);
void setupWatchCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
