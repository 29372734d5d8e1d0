/*
 * Finds and reads the file that gives bricks their names. loadNamedBricks opens it at the path the
 * environment leads to, and readNamedBricks goes through it line by line, putting fields into the
 * section opened last. findNamedBrick serves lookups by name as well as the check for names given
 * twice. A key found in a link's query is moved to a field of its own, and linkUri puts it back
 * when the link is to be opened.
 */
#include "support/named_bricks.h"

#include "support/suggestion.h"

#include <cstdlib>
#include <fstream>

namespace Cli {
namespace {

std::string trimmed(const std::string& vText) {
    // The carriage return counts as blank, so a file with Windows line ends reads the same.
    const auto lFirst = vText.find_first_not_of(" \t\r");
    if (lFirst == std::string::npos) {
        return "";
    }
    return vText.substr(lFirst, vText.find_last_not_of(" \t\r") - lFirst + 1);
}

// Moves a `key=` part of a link's query into `vKey`.
void takeKeyPart(std::string& vUri, std::string& vKey) {
    const auto lQuery = vUri.find('?');
    if (lQuery == std::string::npos) {
        return;
    }
    // lAt stands on the separator in front of a part, first the `?` and then each `&`. It stays
    // below the size, so lAt + 1 is at most the size, which compare() still accepts.
    for (std::size_t lAt = lQuery; lAt != std::string::npos && lAt < vUri.size();
         lAt = vUri.find('&', lAt + 1)) {
        if (vUri.compare(lAt + 1, 4, "key=") != 0) {
            continue;
        }
        const auto lEnd = vUri.find('&', lAt + 1);
        // The 5 skips the separator and `key=`. In `?key=abc&bt`, counted from the `?`, lAt is 0
        // and lEnd is 8, which leaves 3 characters: `abc`.
        vKey = vUri.substr(lAt + 5, lEnd == std::string::npos ? std::string::npos : lEnd - lAt - 5);
        // What stays is the query's other parts, `?` still first.
        const std::string lRest = lEnd == std::string::npos ? "" : vUri.substr(lEnd + 1);
        vUri.erase(lAt);
        if (!lRest.empty()) {
            // The part that follows takes over the separator of the key: `?key=abc&bt` becomes
            // `?bt`, and `?bt&key=abc&x=1` becomes `?bt&x=1`.
            vUri += (lAt == lQuery ? "?" : "&") + lRest;
        }
        return;
    }
}

} // namespace

std::string NamedBrick::linkUri() const {
    if (key.empty()) {
        return uri;
    }
    // With key `abc`, a link that ends in `?bt` gets `&key=abc`, and one without a query gets
    // `?key=abc`.
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "key=" + key;
}

std::string namedBricksPath() {
    const char* lConfig = std::getenv("XDG_CONFIG_HOME");
    // A relative path here is passed over in favour of HOME, as the XDG base directory rules ask.
    if (lConfig != nullptr && *lConfig == '/') {
        return std::string(lConfig) + "/ostrel/bricks.conf";
    }
    const char* lHome = std::getenv("HOME");
    return lHome != nullptr && *lHome != '\0' ? std::string(lHome) + "/.config/ostrel/bricks.conf"
                                              : "";
}

std::vector<NamedBrick> readNamedBricks(std::istream& vText, std::string& vError) {
    std::vector<NamedBrick> lBricks;
    // The line on which each brick's section starts, index for index with lBricks; the two must
    // grow together.
    std::vector<int> lSectionLines;
    std::string lLine;
    for (int lNumber = 1; std::getline(vText, lLine); ++lNumber) {
        // A comment may start anywhere in a line, so no value can hold `#` or `;`.
        const std::string lContent = trimmed(lLine.substr(0, lLine.find_first_of("#;")));
        if (lContent.empty()) {
            continue;
        }
        // The size test keeps `[]` from opening a section without a name; it ends as an unreadable
        // line below.
        if (lContent.front() == '[' && lContent.back() == ']' && lContent.size() > 2) {
            const std::string lName = trimmed(lContent.substr(1, lContent.size() - 2));
            if (const NamedBrick* lSame = findNamedBrick(lBricks, lName)) {
                // lSame points into lBricks, so its distance from the start is the index of the
                // earlier section's line. It must be used before the next push_back, which may
                // move the bricks.
                vError = "line " + std::to_string(lNumber) + " names [" + lName + "] again: line " +
                         std::to_string(
                             lSectionLines[static_cast<std::size_t>(lSame - lBricks.data())]) +
                         " has [" + lSame->name + "] (names are the same in either case)";
                break;
            }
            lBricks.push_back({lName, "", ""});
            lSectionLines.push_back(lNumber);
            continue;
        }
        const auto lEquals = lContent.find('=');
        // A field before the first [NAME] has no brick to go to and counts as unreadable.
        if (lEquals != std::string::npos && !lBricks.empty()) {
            NamedBrick& lBrick = lBricks.back();
            const std::string lField = lowerCase(trimmed(lContent.substr(0, lEquals)));
            const std::string lValue = trimmed(lContent.substr(lEquals + 1));
            if (lField == "link") {
                lBrick.uri = lValue;
                // Leaves the key alone when the link has none, so a `key =` line above the link
                // still holds. When both give a key, the later line wins.
                takeKeyPart(lBrick.uri, lBrick.key);
                continue;
            }
            // An unknown field gives nullptr and falls through to the error. The values are stored
            // as text, with no check of numbers or ports here.
            std::string* lText = lField == "key"     ? &lBrick.key
                                 : lField == "wheel" ? &lBrick.wheel
                                 : lField == "track" ? &lBrick.track
                                 : lField == "left"  ? &lBrick.left
                                 : lField == "right" ? &lBrick.right
                                                     : nullptr;
            if (lText != nullptr) {
                *lText = lValue;
                continue;
            }
        }
        // A key is never quoted back, however the line that holds it is mistyped.
        vError = "line " + std::to_string(lNumber) +
                 " is neither [NAME] nor link, key, wheel, track, left or right = VALUE under a "
                 "[NAME]: " +
                 lContent.substr(0, lContent.find("key")) +
                 (lContent.find("key") == std::string::npos ? "" : "...");
        break;
    }
    return lBricks;
}

std::vector<NamedBrick> loadNamedBricks(std::string& vError) {
    const std::string lPath = namedBricksPath();
    std::ifstream lFile(lPath);
    // A file that cannot be opened counts as no file, and `vError` stays as it was.
    if (lPath.empty() || !lFile) {
        return {};
    }
    std::string lWhy;
    auto lBricks = readNamedBricks(lFile, lWhy);
    // The bricks read before the bad line are returned along with the error, so a caller has to
    // look at `vError` and not at whether the list is empty.
    if (!lWhy.empty()) {
        vError = lPath + ": " + lWhy;
    }
    return lBricks;
}

// The result points into `vBricks` and is good only as long as that vector lives and is not
// changed.
const NamedBrick* findNamedBrick(const std::vector<NamedBrick>& vBricks, const std::string& vName) {
    for (const auto& lBrick : vBricks) {
        if (lowerCase(lBrick.name) == lowerCase(vName)) {
            return &lBrick;
        }
    }
    return nullptr;
}

} // namespace Cli
