#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// What `ostrel message` was asked for.
struct MessageOptions {
    bool send = false;
    int box = 0; ///< Inbox 0-9 to send to, or queue 0-19 to read.
    std::string text;
    bool keep = false;
};

/// `ostrel message send INBOX TEXT` and `ostrel message read QUEUE [--keep]`.
int runMessageCommand(const MessageOptions& vOptions, const CommandContext& vContext);
void setupMessageCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
