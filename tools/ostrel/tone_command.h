#pragma once

#include "cli_context.h"

namespace Cli {

/// What `ostrel tone` was asked for.
struct ToneOptions {
    int frequency = 0; ///< Hz.
    int duration = 0;  ///< ms.
    bool stop = false; ///< Stop the tone playing instead.
};

/// `ostrel tone FREQ MS` plays a tone without waiting for it; `ostrel tone --stop` stops it.
int runToneCommand(const ToneOptions& vOptions, const CommandContext& vContext);
void setupToneCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
