#pragma once

#include "cli_context.h"

#include <string>

namespace Cli {

/// What `ostrel name` was asked for.
struct NameOptions {
    bool rename = false; ///< Set the name instead of showing it.
    std::string newName; ///< UTF-8; 1 to 15 characters.
};

/// `ostrel name` shows the brick's name; `ostrel name NEW` renames the brick.
int runNameCommand(const NameOptions& vOptions, const CommandContext& vContext);
void setupNameCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
