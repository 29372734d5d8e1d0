#include "support/serve_console.h"

#include <windows.h>

namespace Cli {

// Windows raises no signal for a reader gone: the write fails, and that is all.
void ignoreBrokenPipes() {}

// The server waits with WSAPoll, which takes sockets alone, not the console: on Windows the
// world is set with --set and --scenario.
void watchConsole(Serve::Server&, Sim::VirtualBrick&, std::ostream&,
                  std::unique_ptr<Serve::WorldConsole>&) {}

void writeLogLine(const std::string& vText) {
    DWORD lWritten = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), vText.data(), static_cast<DWORD>(vText.size()),
                &lWritten, nullptr);
}

} // namespace Cli
