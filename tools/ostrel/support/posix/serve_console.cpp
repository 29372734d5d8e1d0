/*
 * Connects a running server to standard input and standard error. Input bytes go to a WorldConsole
 * as they arrive, and the end of input finishes it.
 */
#include "support/serve_console.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace Cli {
namespace {

// A terminal this process does not own (started with '&') must not be read: reading would
// stop the process.
bool mayReadConsole() {
    // A pipe or file may be read at any time, a terminal only from its foreground process group.
    return !::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

} // namespace

// With SIGPIPE ignored, writing to a closed connection fails with EPIPE instead of ending the
// process.
void ignoreBrokenPipes() {
    struct sigaction lIgnore {};
    lIgnore.sa_handler = SIG_IGN;
    sigemptyset(&lIgnore.sa_mask);
    ::sigaction(SIGPIPE, &lIgnore, nullptr);
}

void watchConsole(Serve::Server& vServer, Sim::VirtualBrick& vBrick, std::ostream& vOut,
                  std::unique_ptr<Serve::WorldConsole>& vConsole) {
    if (!mayReadConsole()) {
        return;
    }
    vConsole = std::make_unique<Serve::WorldConsole>(vBrick, vOut);
    // The callback holds vConsole by reference, so the caller's pointer must live as long as the
    // server may call it.
    vServer.watch(STDIN_FILENO, [&vConsole] {
        char lBytes[512];
        const ssize_t lRead = ::read(STDIN_FILENO, lBytes, sizeof lBytes);
        if (lRead > 0) {
            return vConsole->take(lBytes, static_cast<std::size_t>(lRead));
        }
        if (lRead < 0 && (errno == EINTR || errno == EAGAIN)) {
            return true;
        }
        vConsole->finish();
        return false;
    });
}

void writeLogLine(const std::string& vText) {
    [[maybe_unused]] const ssize_t lWritten = ::write(STDERR_FILENO, vText.data(), vText.size());
}

} // namespace Cli
