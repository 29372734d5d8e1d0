/*
 * Feeds a text of world lines to a virtual brick, from a stream or from a file that is checked
 * first. The stream is read in fixed chunks and cut into lines by hand, which bounds the memory
 * used. Lines applied before a refusal stay applied, as nothing is rolled back.
 */
#include "scenario.h"

#include "world_console.h"

#include <ostrel/sim/world_command.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <sys/stat.h>

namespace Serve {

std::string applyScenario(Sim::VirtualBrick& vBrick, std::istream& vLines,
                          const std::string& vName) {
    int lNumber = 1;
    std::size_t lTotal = 0;
    std::string lLine;
    char lChunk[4096];
    for (;;) {
        vLines.read(lChunk, sizeof lChunk);
        const auto lGot = static_cast<std::size_t>(vLines.gcount());
        lTotal += lGot;
        // Checked before the new chunk is cut into lines: exactly 1048576 bytes still pass, one
        // more is refused.
        if (lTotal > kLongestScenario) {
            return vName + ": longer than " + std::to_string(kLongestScenario / 1024) +
                   " KB, no scenario";
        }
        // A last line without its line break is a line all the same.
        const bool lEnded = lGot < sizeof lChunk;
        // Runs one step past the chunk: at the end of input that extra step supplies the missing
        // line break. With "a\nb" the last step sees "b" pending and applies it; after "a\n"
        // nothing is pending and the step is skipped.
        for (std::size_t lIndex = 0; lIndex <= lGot; ++lIndex) {
            const bool lLast = lIndex == lGot;
            if (lLast && !(lEnded && !lLine.empty())) {
                break;
            }
            const char lChar = lLast ? '\n' : lChunk[lIndex];
            const std::string lWhere = vName + ":" + std::to_string(lNumber) + ": ";
            if (lChar == '\0') {
                return lWhere + "a NUL byte: this is no text of world lines";
            }
            if (lChar != '\n') {
                if (lLine.size() >= WorldConsole::kMaxLine) {
                    return lWhere + "line longer than " + std::to_string(WorldConsole::kMaxLine) +
                           " characters";
                }
                lLine.push_back(lChar);
                continue;
            }
            const std::string lWhy = Sim::applyWorldCommand(vBrick, lLine);
            if (!lWhy.empty()) {
                return lWhere + lWhy;
            }
            lLine.clear();
            ++lNumber;
        }
        if (vLines.bad()) {
            return vName + ": the read failed";
        }
        if (lEnded) {
            return "";
        }
    }
}

std::string applyScenarioFile(Sim::VirtualBrick& vBrick, const std::string& vPath) {
    struct stat lStatus {};
    if (::stat(vPath.c_str(), &lStatus) != 0) {
        return "cannot read the scenario file " + vPath + ": " + std::strerror(errno);
    }
    // Opening a folder for reading can succeed on POSIX and fail only at the first read, so it is
    // told apart here.
    if ((lStatus.st_mode & S_IFMT) == S_IFDIR) {
        return "the scenario " + vPath + " is a folder, not a file of world lines";
    }
    std::ifstream lFile(vPath, std::ios::binary);
    if (!lFile) {
        return "cannot read the scenario file " + vPath + ": " + std::strerror(errno);
    }
    return applyScenario(vBrick, lFile, vPath);
}

} // namespace Serve
