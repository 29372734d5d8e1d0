#pragma once

#include <string>

namespace Cli {

/// A program of the user's own command line, run through the system's shell with one more
/// variable in its environment, its output on standard error (one file per system: posix/,
/// windows/).
class HostProgram {
public:
    HostProgram() = default;
    ~HostProgram();
    HostProgram(const HostProgram&) = delete;
    HostProgram& operator=(const HostProgram&) = delete;

    /// Starts `vCommand` with `vVariable`=`vValue` set; "" or why it could not.
    std::string start(const std::string& vCommand, const std::string& vVariable,
                      const std::string& vValue);
    /// Whether it still runs; once it ended, exitCode() says how.
    bool running();
    /// Its exit status, 128 + the signal when a signal ended it; -1 while it runs.
    int exitCode() const { return lExit; }
    /// Ends it (SIGTERM, then SIGKILL a second later) and waits for it.
    void stop();

private:
    long long lChild = -1;
    int lExit = -1;
};

} // namespace Cli
