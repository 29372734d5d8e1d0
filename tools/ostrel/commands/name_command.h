#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// The brick keeps 15 characters of 8-bit text, one byte per character.
constexpr std::size_t kMaxNameCharacters = 15;

/// How many characters UTF-8 text holds.
std::size_t utf8Characters(const std::string& vText);

/// What `ostrel name` was asked for.
struct NameOptions {
    bool rename = false; ///< Set the name instead of showing it.
    std::string newName; ///< UTF-8; 1 to 15 characters.
};

/// `ostrel name` shows the brick's name; `ostrel name NEW` renames the brick.
int runNameCommand(const NameOptions& vOptions, const CommandContext& vContext);
void setupNameCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
