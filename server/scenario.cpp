/*
 * Feeds a stream to Sim::applyWorldCommand() line by line and turns the first refusal into a
 * message with its position.
 */
#include "scenario.h"

#include <ostrel/sim/world_command.h>

#include <istream>

namespace Serve {

std::string applyScenario(Sim::VirtualBrick& vBrick, std::istream& vLines,
                          const std::string& vName) {
    int lNumber = 0;
    for (std::string lLine; std::getline(vLines, lLine);) {
        // Counts each line read, from 1. Lines applied before a refused one stay applied.
        ++lNumber;
        const std::string lWhy = Sim::applyWorldCommand(vBrick, lLine);
        if (!lWhy.empty()) {
            return vName + ":" + std::to_string(lNumber) + ": " + lWhy;
        }
    }
    return "";
}

} // namespace Serve
