#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

/// The man page (roff, section 1) of the tool: its usage, global options, commands (each
/// pointing to its own page), examples and exit codes.
std::string toolManPage(const CLI::App& vTool, const std::string& vVersion);

/// The man page of one of the tool's commands, ostrel-NAME(1): its usage and options, then
/// every command under it with its own, then the examples of all of them, one a line.
std::string commandManPage(const CLI::App& vCommand, const std::string& vVersion);

} // namespace Cli
