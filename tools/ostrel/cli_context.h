#pragma once

#include <ostrel/block.h>

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <memory>
#include <string>

namespace Cli {

/// Exit codes of the ostrel tool.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  ///< The brick or the link failed.
    kExitUsage = 2,   ///< The command line was wrong.
    kExitNoBrick = 3, ///< No brick was found.
};

/// Options every command takes, before or after its name.
struct GlobalOptions {
    std::string link; ///< Link URI; empty means OSTREL_LINK, else the first USB brick.
    bool json = false;
};

/// What a command needs to run: the global options and where to write.
struct CommandContext {
    GlobalOptions &options;
    std::ostream &out;
    std::ostream &err;
};

/// Connects a Block as the global options say. On failure writes the transport's message to
/// `err` and returns nullptr with the exit code in `vExitCode`.
std::unique_ptr<Ostrel::Block> connectBrick(const CommandContext &vContext, int &vExitCode);

/// The exit code for the transport's last failure.
int exitCodeFor(const Comm::Outcome &vOutcome);

} // namespace Cli
