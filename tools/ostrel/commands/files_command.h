#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

enum class FilesAction { List, Push, Pull, Remove };

/// What `ostrel files` was asked for.
struct FilesOptions {
    FilesAction action = FilesAction::List;
    std::string pattern = "*.*";
    std::string local; ///< The file on this computer.
    std::string name;  ///< The file on the brick.
    bool force = false;
};

/// `ostrel files ls [PATTERN] | push LOCAL [NAME] [--force] | pull NAME [LOCAL] | rm NAME`.
int runFilesCommand(const FilesOptions& vOptions, const CommandContext& vContext);
void setupFilesCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
