#pragma once

#include <ostrel/sim/virtual_brick.h>

#include <cstddef>
#include <iosfwd>
#include <string>

namespace Serve {

/// The longest scenario read: far more world lines than a world has things to set.
constexpr std::size_t kLongestScenario = 1024 * 1024;

/// Applies a scenario, one world line (see applyWorldCommand) per line, in order. Stops at the
/// first line refused and returns "NAME:LINE: WHY" (NAME names the source in the message); a
/// line longer than a console line, input past kLongestScenario, a NUL byte (no text) or a
/// failed read are refused as well, so that no input grows memory or is read for ever.
/// Returns "" when every line was applied.
///
/// Thread safety: as applyWorldCommand.
std::string applyScenario(Sim::VirtualBrick& vBrick, std::istream& vLines,
                          const std::string& vName);

/// applyScenario() on the file at `vPath`; a path that cannot be read, or is a folder, is
/// refused with why.
std::string applyScenarioFile(Sim::VirtualBrick& vBrick, const std::string& vPath);

} // namespace Serve
