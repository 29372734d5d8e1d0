#pragma once

#include "support/command_context.h"

#include <string>

namespace Cli {

enum class PilotAction { Travel, Rotate, Arc, Square, Drive, Stop };

/// What `ostrel pilot` was asked for. Geometry and ports left at 0 or empty come from the
/// brick's bricks.conf entry, else the defaults (wheels of 56 mm, a track of 114 mm, B and C).
struct PilotOptions {
    PilotAction action = PilotAction::Stop;
    double millimetres = 0; ///< travel's distance, arc's radius, square's side.
    double degrees = 0;     ///< rotate's and arc's turn.
    double speed = 0;       ///< mm/s; 0: the pilot's default.
    double turnSpeed = 0;   ///< degrees per second; 0: the pilot's default.
    double acceleration = 0;
    double turnRate = 0; ///< drive's, degrees per second.
    double seconds = 0;  ///< drive's: how long, then stop; 0: drive on.
    double wheel = 0;
    double track = 0;
    std::string left;
    std::string right;
    bool brake = false;
};

/// `ostrel pilot travel MM`, `rotate DEGREES`, `arc RADIUS DEGREES`, `square SIDE`,
/// `drive SPEED [--turn-rate DEG/S] [--seconds S]`, `stop [--brake]`.
int runPilotCommand(const PilotOptions& vOptions, const CommandContext& vContext);
void setupPilotCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
