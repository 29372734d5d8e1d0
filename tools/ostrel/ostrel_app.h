#pragma once

#include <iosfwd>

namespace Cli {

/// Runs the ostrel tool on a command line (argv[0] first): parses it, runs the command it
/// names and writes to `vOut` and `vErr`. `vTerminal` says whether `vOut` is a terminal.
/// Returns the tool's exit code (see ExitCode). Throws nothing.
int runOstrel(int vArgc, const char* const* vArgv, std::ostream& vOut, std::ostream& vErr,
              bool vTerminal);

} // namespace Cli
