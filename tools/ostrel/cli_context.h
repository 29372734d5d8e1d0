#pragma once

#include "json_object.h"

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
    GlobalOptions& options;
    std::ostream& out;
    std::ostream& err;
    /// Whether `out` is a terminal, where live progress may redraw its line.
    bool terminal = false;
};

/// Connects a Block as the global options say. On failure writes the transport's message to
/// `err` and returns nullptr with the exit code in `vExitCode`.
std::unique_ptr<Ostrel::Block> connectBrick(const CommandContext& vContext, int& vExitCode);

/// The exit code for the transport's last failure.
int exitCodeFor(const Comm::Outcome& vOutcome);

/// Checks the outcome of the last exchange on the Block's transport: kExitOk when it worked,
/// otherwise writes the transport's message to `err` and returns the exit code for it.
int checkLastExchange(const Ostrel::Block& vBlock, const CommandContext& vContext);

/// Writes a command's result to `out`: the JSON object with --json, the text otherwise; each
/// followed by a newline.
void writeResult(const CommandContext& vContext, const JsonObject& vJson, const std::string& vText);

/// Writes "ostrel: <message>" to `err`.
void reportError(const CommandContext& vContext, const std::string& vMessage);

} // namespace Cli
