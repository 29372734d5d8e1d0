#pragma once

#include "support/interruption.h"

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace Cli {

/// Exit codes of the ostrel tool.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,        ///< The brick or the link failed, or the set-up has a fault.
    kExitUsage = 2,         ///< The command line was wrong.
    kExitNoBrick = 3,       ///< No brick was found (no Bluetooth adapter counts as none).
    kExitInterrupted = 130, ///< Ctrl-C (SIGINT); SIGTERM gives 143.
};

/// Options every command takes, before or after its name.
struct GlobalOptions {
    std::string link; ///< Link URI or brick name; empty means OSTREL_LINK, else usb://.
    bool json = false;
    bool trace = false; ///< Every telegram in hex on stderr.
};

/// What a command needs to run: the global options and where to write.
///
/// Conventions every command inherits: results go to `out` through writeResult(); errors go
/// through reportError(), which under --json gathers them into one {"error":…,"code":…}
/// object on `err` written when the command ends; a command that sets motors going guards
/// them with a MotorsGoing so that Ctrl-C stops them.
struct CommandContext {
    GlobalOptions& options;
    std::ostream& out;
    std::ostream& err;
    /// Whether `out` is a terminal, where live progress may redraw its line.
    bool terminal = false;
    /// SIGINT and SIGTERM, once a command arms it.
    Interruption& interruption;
    /// When the tool started, for --trace times and watch time stamps.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    /// Error messages held back under --json, to be written as one object with the exit code.
    std::vector<std::string>* heldErrors = nullptr;
    /// The status byte of the brick's refusal among them (-1: none), written with them.
    int* heldBrickStatus = nullptr;
    /// Held while a --trace line is written: fleet talks to several bricks at once.
    mutable std::mutex traceLock{};
};

} // namespace Cli
