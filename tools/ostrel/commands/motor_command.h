#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

enum class MotorAction { Forward, Backward, Stop, Count, State };

/// What `ostrel motor` was asked for.
struct MotorOptions {
    std::string port; ///< A, B or C, either case.
    MotorAction action = MotorAction::Stop;
    int power = 0;      ///< Percent, for forward and backward.
    int degrees = 0;    ///< 0: no limit.
    bool wait = false;  ///< Wait for a degree move to finish.
    bool brake = false; ///< Stop (or end a degree move) braking rather than coasting.
    bool plain = false; ///< A degree move as the firmware's tacho limit alone (it coasts past).
    bool reset = false; ///< Reset the rotation count after reading it.
};

/// `ostrel motor PORT forward|backward POWER [--degrees N] [--wait] [--brake] [--plain]`,
/// `ostrel motor PORT stop [--brake]`, `ostrel motor PORT count [--reset]`,
/// `ostrel motor PORT state`.
int runMotorCommand(const MotorOptions& vOptions, const CommandContext& vContext);
void setupMotorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
