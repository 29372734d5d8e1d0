#pragma once

#include <chrono>
#include <csignal>

namespace Cli {

/// Turns SIGINT and SIGTERM into something a command can look at, so that it can stop what it
/// set going (motors, a server) before it exits. Until arm() the signals keep their usual
/// effect, so a command that has nothing to undo still ends at once.
///
/// Only one armed Interruption may exist in a process at a time: a signal handler can reach
/// nothing but a global, the write end of a self-pipe.
class Interruption {
public:
    Interruption() = default;
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    /// Catches SIGINT and SIGTERM from now on; harmless when armed already. False when the
    /// pipe or the handlers could not be set up.
    bool arm();
    /// Readable once a signal came; -1 until arm() succeeded.
    int fd() const { return lRead; }
    /// Whether a signal came since arm().
    bool requested();
    /// The signal that came (SIGINT or SIGTERM), 0 while none did.
    int signal() const { return lSignal; }
    /// Sleeps until `vUntil` unless a signal comes first; false when one did.
    bool sleepUntil(std::chrono::steady_clock::time_point vUntil);
    bool pause(std::chrono::milliseconds vTime) {
        return sleepUntil(std::chrono::steady_clock::now() + vTime);
    }

private:
    int lRead = -1;
    int lWrite = -1;
    int lSignal = 0;
    struct sigaction lOldInt {};
    struct sigaction lOldTerm {};
};

} // namespace Cli
