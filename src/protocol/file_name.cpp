/*
 * Checks brick file names and search patterns before they are sent, and tells which names are
 * executables. fileNameProblem() and filePatternProblem() share nameProblem(), which splits the
 * name at its last dot and hands both halves to partProblem(). A null result means the name is
 * fine; otherwise the result is a phrase to put after the name in a message.
 */
#include <ostrel/file_name.h>
#include <ostrel/opcodes.h>

#include <cstring>

namespace Ostrel {
namespace {

constexpr std::size_t kMaxBase = 15;
constexpr std::size_t kMaxExtension = 3;

// Checks the half-open range [vFrom, vTo); a lone '*' passes in a pattern, while "ab*" does not.
const char* partProblem(const std::string& vName, std::size_t vFrom, std::size_t vTo,
                        bool vWildcardAllowed) {
    if (vWildcardAllowed && vTo - vFrom == 1 && vName[vFrom] == '*') {
        return nullptr;
    }
    for (std::size_t lIndex = vFrom; lIndex < vTo; ++lIndex) {
        const auto lChar = static_cast<unsigned char>(vName[lIndex]);
        if (lChar < 0x20 || lChar > 0x7E) {
            return "is not printable ASCII";
        }
        if (lChar == '*' || lChar == '?') {
            return vWildcardAllowed ? "uses '*' for part of a name (only *.*, name.* and *.ext)"
                                    : "contains a wildcard";
        }
    }
    return nullptr;
}

const char* nameProblem(const std::string& vName, bool vWildcardAllowed) {
    if (vName.empty()) {
        return "is empty";
    }
    if (vName.find_first_of("/\\") != std::string::npos) {
        return "contains a path (the brick has no folders)";
    }
    // The last dot splits, so "a.b.rxe" has the base "a.b" and the extension "rxe".
    const std::size_t lDot = vName.rfind('.');
    if (lDot == std::string::npos || lDot + 1 == vName.size()) {
        return "has no extension (like .rxe or .rso)";
    }
    if (lDot == 0) {
        return "has nothing before its extension";
    }
    // lDot doubles as the base's length: in "motor.rxe" it is 5, which leaves 9 - 5 - 1 = 3 for
    // the extension.
    if (lDot > kMaxBase || vName.size() - lDot - 1 > kMaxExtension) {
        return "is longer than the brick takes (15 characters, a dot and 3 more)";
    }
    if (const char* lProblem = partProblem(vName, 0, lDot, vWildcardAllowed)) {
        return lProblem;
    }
    return partProblem(vName, lDot + 1, vName.size(), vWildcardAllowed);
}

// vExtension must be in lower case, as only the name's ASCII capitals are folded.
bool endsWith(const std::string& vName, const char* vExtension) {
    const std::size_t lLength = std::strlen(vExtension);
    if (vName.size() < lLength) {
        return false;
    }
    for (std::size_t lIndex = 0; lIndex < lLength; ++lIndex) {
        const char lChar = vName[vName.size() - lLength + lIndex];
        const char lLower =
            lChar >= 'A' && lChar <= 'Z' ? static_cast<char>(lChar - 'A' + 'a') : lChar;
        if (lLower != vExtension[lIndex]) {
            return false;
        }
    }
    return true;
}

} // namespace

const char* fileNameProblem(const std::string& vName) { return nameProblem(vName, false); }

const char* filePatternProblem(const std::string& vPattern) { return nameProblem(vPattern, true); }

bool isExecutableFileName(const std::string& vName) {
    for (const char* lExtension : {".rxe", ".ric", ".sys", ".rtm"}) {
        if (endsWith(vName, lExtension)) {
            return true;
        }
    }
    return false;
}

} // namespace Ostrel
