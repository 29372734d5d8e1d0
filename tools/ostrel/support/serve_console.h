#pragma once

#include "server.h"
#include "world_console.h"

#include <memory>
#include <ostream>
#include <string>

// The system's side of serving from a console (serve_console_posix.cpp,
// serve_console_windows.cpp).
namespace Cli {

/// From here on, a reader of the log or the console that goes away (`ostrel sim 2>&1 | head`)
/// is an error of that write, not the end of the server. Never restored: the log's writer may
/// still be writing while the process ends.
void ignoreBrokenPipes();

/// Reads world lines for the virtual brick from standard input while the server runs, when
/// this process may read it; vConsole then holds the console.
void watchConsole(Serve::Server& vServer, Sim::VirtualBrick& vBrick, std::ostream& vOut,
                  std::unique_ptr<Serve::WorldConsole>& vConsole);

/// Writes a log line straight to standard error: a write stuck on a full pipe must hold no
/// lock of the standard streams, or the process could not even exit past it.
void writeLogLine(const std::string& vText);

} // namespace Cli
