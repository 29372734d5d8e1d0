#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

namespace Cli {

/// What `ostrel tone` was asked for.
struct ToneOptions {
    int frequency = 0; ///< Hz.
    int duration = 0;  ///< ms.
    bool stop = false; ///< Stop the tone playing instead.
};

/// What the brick plays for a tone asked of it: the frequency in Hz (0 for silence) and the
/// duration in ms.
int playedFrequency(int vAsked);
int playedDuration(int vAsked);

/// `ostrel tone FREQ MS` plays a tone without waiting for it; `ostrel tone --stop` stops it.
int runToneCommand(const ToneOptions& vOptions, const CommandContext& vContext);
void setupToneCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
