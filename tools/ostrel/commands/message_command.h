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
    bool number = false; ///< Read: show the message as the number a program sent.
};

/// `ostrel message send INBOX TEXT` and `ostrel message read QUEUE [--keep] [--number]`.
int runMessageCommand(const MessageOptions& vOptions, const CommandContext& vContext);
void setupMessageCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
