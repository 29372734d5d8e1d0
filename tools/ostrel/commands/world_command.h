#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// What `ostrel world run` was asked for.
struct WorldOptions {
    std::string world;   ///< A built-in world's name or a world file.
    std::string program; ///< The brick's program: .rxe or .nxc.
    std::string run;     ///< Or a host program's command line.
    std::string until;   ///< Zones, comma-separated.
    double timeout = 60; ///< Brick seconds.
    std::string png;
};

/// `ostrel world run WORLD --program FILE | --run COMMAND [--until ZONES] [--timeout S]
/// [--png FILE]`, `ostrel world check FILE`, `ostrel world list`.
void setupWorldCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
