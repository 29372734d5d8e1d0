#pragma once

#include <ostrel/cancellation.h>

#include <chrono>
#include <csignal>
#include <memory>

namespace Cli {

/// Turns SIGINT and SIGTERM into something a command can look at, so that it can stop what it
/// set going (motors, a server) before it exits. Until arm() the signals keep their usual
/// effect, so a command that has nothing to undo still ends at once.
///
/// A signal also cancels cancellation(): attached to a brick's transport, it ends the library's
/// waits within 50 ms (a move's wait then stops its motors, an upload removes its half file).
///
/// Only one armed Interruption may exist in a process at a time: a signal handler can reach
/// nothing but globals, the write end of a self-pipe and the token.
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
    /// Cancelled by the signal; attach it to a transport to cut that transport's waits short.
    const std::shared_ptr<Comm::Cancellation>& cancellation() const { return lCancellation; }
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
    std::shared_ptr<Comm::Cancellation> lCancellation = std::make_shared<Comm::Cancellation>();
    struct sigaction lOldInt {};
    struct sigaction lOldTerm {};
};

} // namespace Cli
