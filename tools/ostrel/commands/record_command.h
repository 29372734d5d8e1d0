#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Cli {

/// What `ostrel record` was asked for.
struct RecordOptions {
    /// What to record, as `ostrel watch` takes it: "1 touch 3 light A".
    std::vector<std::string> items;
    int intervalMs = 100; ///< Between samples, from one start to the next.
    int durationS = 0;    ///< Seconds of recording; 0 until Ctrl-C.
    std::string out;      ///< A .csv or .json file; "" for the standard output.
};

/// `ostrel record 3 light A --duration 10 --out run.csv`: samples of every sensor and motor
/// counter named, each stamped with the brick's own clock (ms since the first sample), as CSV
/// with `ostrel watch --csv`'s columns or as JSON rows; to a file, or to the standard output
/// as they come (CSV, or one JSON object a line under --json). Ends after --duration or at
/// Ctrl-C (exit 130), which still writes the file.
int runRecordCommand(const RecordOptions& vOptions, const CommandContext& vContext);
void setupRecordCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
