#include "support/named_bricks.h"

#include "support/suggestion.h"

#include <cstdlib>
#include <fstream>

namespace Cli {
namespace {

std::string trimmed(const std::string& vText) {
    const auto lFirst = vText.find_first_not_of(" \t\r");
    if (lFirst == std::string::npos) {
        return "";
    }
    return vText.substr(lFirst, vText.find_last_not_of(" \t\r") - lFirst + 1);
}

} // namespace

std::string namedBricksPath() {
    const char* lConfig = std::getenv("XDG_CONFIG_HOME");
    if (lConfig != nullptr && *lConfig == '/') {
        return std::string(lConfig) + "/ostrel/bricks.conf";
    }
    const char* lHome = std::getenv("HOME");
    return lHome != nullptr && *lHome != '\0' ? std::string(lHome) + "/.config/ostrel/bricks.conf"
                                              : "";
}

std::vector<NamedBrick> readNamedBricks(std::istream& vText, std::string& vError) {
    std::vector<NamedBrick> lBricks;
    std::string lLine;
    for (int lNumber = 1; std::getline(vText, lLine); ++lNumber) {
        const std::string lContent = trimmed(lLine.substr(0, lLine.find_first_of("#;")));
        if (lContent.empty()) {
            continue;
        }
        if (lContent.front() == '[' && lContent.back() == ']' && lContent.size() > 2) {
            lBricks.push_back({trimmed(lContent.substr(1, lContent.size() - 2)), ""});
            continue;
        }
        const auto lEquals = lContent.find('=');
        if (lEquals != std::string::npos && !lBricks.empty()) {
            NamedBrick& lBrick = lBricks.back();
            const std::string lKey = lowerCase(trimmed(lContent.substr(0, lEquals)));
            std::string* lField = lKey == "link"    ? &lBrick.uri
                                  : lKey == "wheel" ? &lBrick.wheel
                                  : lKey == "track" ? &lBrick.track
                                  : lKey == "left"  ? &lBrick.left
                                  : lKey == "right" ? &lBrick.right
                                                    : nullptr;
            if (lField != nullptr) {
                *lField = trimmed(lContent.substr(lEquals + 1));
                continue;
            }
        }
        vError =
            "line " + std::to_string(lNumber) +
            " is neither [NAME] nor link, wheel, track, left or right = VALUE under a [NAME]: " +
            lContent;
        break;
    }
    return lBricks;
}

std::vector<NamedBrick> loadNamedBricks(std::string& vError) {
    const std::string lPath = namedBricksPath();
    std::ifstream lFile(lPath);
    if (lPath.empty() || !lFile) {
        return {};
    }
    std::string lWhy;
    auto lBricks = readNamedBricks(lFile, lWhy);
    if (!lWhy.empty()) {
        vError = lPath + ": " + lWhy;
    }
    return lBricks;
}

const NamedBrick* findNamedBrick(const std::vector<NamedBrick>& vBricks, const std::string& vName) {
    for (const auto& lBrick : vBricks) {
        if (lowerCase(lBrick.name) == lowerCase(vName)) {
            return &lBrick;
        }
    }
    return nullptr;
}

} // namespace Cli
