#pragma once

#include "support/command_context.h"
#include "support/sensor_reading.h"
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Cli {

/// What `ostrel watch` was asked for.
struct WatchOptions {
    /// Sensors as PORT TYPE pairs and motor counters as port letters, in the order given:
    /// "1 touch 3 light A".
    std::vector<std::string> items;
    int intervalMs = 200;   ///< Between readings, from one start to the next.
    int count = 0;          ///< Readings to take; 0 for no limit.
    int durationS = 0;      ///< Seconds to watch; 0 for no limit.
    bool csv = false;       ///< Comma-separated values under a header row.
    bool keepAlive = false; ///< Send KEEPALIVE once a minute.
};

/// `ostrel watch 1 touch 3 light A`: one line per reading of every sensor and motor counter,
/// with the time in ms since the first; a single sensor on a terminal redraws one line with a
/// bar instead. Ends after --count readings, after --duration, or at Ctrl-C (exit 130).
int runWatchCommand(const WatchOptions& vOptions, const CommandContext& vContext);
void setupWatchCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
