#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <string>

namespace Cli {

enum class ProgramAction { Start, Run, Stop, Current };

/// What `ostrel program` was asked for.
struct ProgramOptions {
    ProgramAction action = ProgramAction::Current;
    std::string name; ///< The program file to start, or the local file to run.
    /// `run` follows the program to its end even when the output is no terminal.
    bool wait = false;
};

/// `ostrel program start NAME | run FILE | stop | current`.
int runProgramCommand(const ProgramOptions& vOptions, const CommandContext& vContext);
void setupProgramCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
