#pragma once

#include <ostrel/sim/virtual_brick.h>

#include <iosfwd>
#include <string>

namespace Serve {

/// Applies a scenario, one world line (see applyWorldCommand) per line, in order. Stops at the
/// first line refused and returns "NAME:LINE: WHY" (NAME names the source in the message);
/// returns "" when every line was applied.
///
/// Thread safety: as applyWorldCommand.
std::string applyScenario(Sim::VirtualBrick& vBrick, std::istream& vLines,
                          const std::string& vName);

} // namespace Serve
