#pragma once

#include <functional>
#include <iosfwd>

namespace CLI {
class App;
}

namespace Cli {

/// Runs the ostrel tool on a command line (argv[0] first): parses it, runs the command it
/// names and writes to `vOut` and `vErr`. `vTerminal` says whether `vOut` is a terminal.
/// Returns the tool's exit code (see ExitCode). Throws nothing.
int runOstrel(int vArgc, const char* const* vArgv, std::ostream& vOut, std::ostream& vErr,
              bool vTerminal);

/// Hands the tool's command tree, as runOstrel() parses with, to `vVisit` (without running
/// anything): the man pages and the completion are written from it.
void visitOstrel(const std::function<void(const CLI::App&)>& vVisit);

} // namespace Cli
