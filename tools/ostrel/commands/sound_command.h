#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// What `ostrel sound` was asked for.
struct SoundOptions {
    std::string name;
    bool loop = false;
};

/// `ostrel sound NAME [--loop]`: plays a sound file on the brick.
int runSoundCommand(const SoundOptions& vOptions, const CommandContext& vContext);
void setupSoundCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
