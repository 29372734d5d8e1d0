/*
 * Applies a stream of commands to the brick line by line, stopping at the first failure, reported
 * as name:line: reason; earlier lines stay applied.
 */
#include "scenario.h"

#include <ostrel/sim/world_command.h>

#include <istream>

namespace Sim {

std::string applyScenario(VirtualBrick& vBrick, std::istream& vLines, const std::string& vName) {
    int lNumber = 0;
    for (std::string lLine; std::getline(vLines, lLine);) {
        ++lNumber;
        const std::string lWhy = applyWorldCommand(vBrick, lLine);
        if (!lWhy.empty()) {
            return vName + ":" + std::to_string(lNumber) + ": " + lWhy;
        }
    }
    return "";
}

} // namespace Sim
