/*
 * Gathers input bytes into one pending line, applies it at each line break and writes one answer.
 * The pending line and its overlong mark last between calls, so a line may come in many pieces.
 * The owner calls finish() once input ends.
 */
#include "world_console.h"

#include <ostrel/sim/world_command.h>

#include <ostream>

namespace Serve {

WorldConsole::WorldConsole(Sim::VirtualBrick& vBrick, std::ostream& vAnswers)
    : lBrick(vBrick), lAnswers(vAnswers) {}

bool WorldConsole::take(const char* vBytes, std::size_t vLength) {
    for (std::size_t lIndex = 0; lIndex < vLength; ++lIndex) {
        const char lChar = vBytes[lIndex];
        if (lChar == '\0') {
            lAnswers << "error: the input holds a NUL byte, so it is no world lines; no more "
                        "of it is read"
                     << std::endl;
            // Lines completed before the NUL stay applied; dropping the rest leaves a later
            // finish() nothing to answer.
            lLine.clear();
            lOverlong = false;
            return false;
        }
        if (lChar == '\n') {
            applyLine();
        } else if (lLine.size() < kMaxLine) {
            lLine.push_back(lChar);
        } else {
            lOverlong = true;
        }
    }
    return true;
}

void WorldConsole::finish() {
    if (!lLine.empty() || lOverlong) {
        applyLine();
    }
}

void WorldConsole::applyLine() {
    const std::string lWhy = lOverlong
                                 ? "line longer than " + std::to_string(kMaxLine) + " characters"
                                 : Sim::applyWorldCommand(lBrick, lLine);
    // endl flushes, so a program waiting on a pipe gets its answer now.
    lAnswers << (lWhy.empty() ? "ok" : "error: " + lWhy) << std::endl;
    lLine.clear();
    lOverlong = false;
}

} // namespace Serve
