#pragma once

#include "support/command_context.h"

#include <CLI/CLI.hpp>
#include <ostrel/block.h>

#include <chrono>
#include <string>

namespace Cli {

constexpr int kMillisecondsPerMinute = 60 * 1000;

/// "the brick sleeps after 10 min without a command", or that it never sleeps.
std::string describeSleepLimit(int vMilliseconds);

/// `ostrel keepalive`: resets the brick's sleep timer and shows its sleep limit.
int runKeepAliveCommand(const CommandContext& vContext);
void setupKeepAliveCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

/// Keeps a brick awake during a long-running command: send() at most once a minute (the
/// shortest sleep limit a brick offers is two), when switched on.
class KeepAliveTimer {
public:
    explicit KeepAliveTimer(bool vEnabled) : lEnabled(vEnabled) {}
    /// Sends KEEPALIVE when it is due; false when the brick did not answer it.
    bool tick(Ostrel::Block& vBlock);

private:
    bool lEnabled;
    std::chrono::steady_clock::time_point lLastSent{};
    bool lSent = false;
};

} // namespace Cli
