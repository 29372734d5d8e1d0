#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

enum class DriveAction { Forward, Backward, Stop };

/// What `ostrel drive` was asked for.
struct DriveOptions {
    DriveAction action = DriveAction::Stop;
    std::string ports = "BC"; ///< Left wheel, then right wheel.
    int power = 0;            ///< Percent, for forward and backward.
    int turn = 0;             ///< Turn ratio, -100 to 100; positive turns right.
    int degrees = 0;          ///< 0: no limit.
    bool wait = false;        ///< Wait for a degree drive to finish.
    bool brake = false;       ///< Brake (and hold) rather than coast.
};

/// `ostrel drive forward|backward POWER [--turn RATIO] [--degrees N] [--wait] [--brake]
/// [--ports LR]`, `ostrel drive stop [--brake] [--ports LR]`.
int runDriveCommand(const DriveOptions& vOptions, const CommandContext& vContext);
void setupDriveCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
