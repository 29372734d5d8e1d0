#pragma once

#include "system_io.h"
#include "unique_fd.h"

#include <ostrel/cancellation.h>

#include <chrono>
#include <memory>

namespace Cli {

/// Turns an interruption (SIGINT and SIGTERM on POSIX; Ctrl-C, Ctrl-Break and closing the
/// console on Windows) into something a command can look at, so that it can stop what it set
/// going (motors, a server) before it exits. Until arm() the interruption keeps its usual
/// effect, so a command that has nothing to undo still ends at once.
///
/// An interruption also cancels cancellation(): attached to a brick's transport, it ends the
/// library's waits within 50 ms (a move's wait then stops its motors, an upload removes its
/// half file).
///
/// Only one armed Interruption may exist in a process at a time: a signal handler can reach
/// nothing but globals, the sending end of a wake-up pair and the token.
class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    /// Catches interruptions from now on; harmless when armed already. False when the wake-up
    /// pair or the handlers could not be set up.
    bool arm();
    /// Readable once an interruption came (on Windows a socket); -1 until arm() succeeded.
    int fd() const { return lRead.get(); }
    /// Whether an interruption came since arm().
    bool requested();
    /// Cancelled by the interruption; attach it to a transport to cut that transport's waits
    /// short.
    const std::shared_ptr<Comm::Cancellation>& cancellation() const { return lCancellation; }
    /// The signal that came (SIGINT or SIGTERM; Windows' console events count as these), 0
    /// while none did.
    int signal() const { return lSignal; }
    /// Sleeps until `vUntil` unless an interruption comes first; false when one did.
    bool sleepUntil(std::chrono::steady_clock::time_point vUntil);
    bool pause(std::chrono::milliseconds vTime) {
        return sleepUntil(std::chrono::steady_clock::now() + vTime);
    }

private:
    /// The system's side (interruption_posix.cpp, interruption_windows.cpp): catches the
    /// interruptions while it lives, cancelling the token and sending their signal's number
    /// to the wake-up pair.
    class Handlers;
    struct HandlersEnd {
        void operator()(Handlers* vHandlers) const;
    };
    /// Null when the handlers could not be installed.
    static Handlers* installHandlers(int vWake, Comm::Cancellation& vToken);

    Serve::SocketUse lSockets;
    Serve::UniqueFd lRead;
    Serve::UniqueFd lWrite;
    int lSignal = 0;
    std::shared_ptr<Comm::Cancellation> lCancellation = std::make_shared<Comm::Cancellation>();
    // Last, so that it goes first: no handler may send to a closed pair.
    std::unique_ptr<Handlers, HandlersEnd> lHandlers;
};

} // namespace Cli
