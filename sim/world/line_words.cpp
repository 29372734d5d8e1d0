/*
 * Splits and checks the text of a world line: splitWords drops the comment and cuts at white
 * space, while the other two functions judge a number or a raw line.
 */
#include "line_words.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Sim {

std::vector<std::string> splitWords(const std::string& vLine) {
    // Without a '#', find gives npos and substr keeps the whole line.
    std::istringstream lStream(vLine.substr(0, vLine.find('#')));
    std::vector<std::string> lWords;
    for (std::string lWord; lStream >> lWord;) {
        lWords.push_back(lWord);
    }
    return lWords;
}

bool parseNumber(const std::string& vText, double& vValue) {
    if (vText.empty()) {
        return false;
    }
    errno = 0;
    char* lEnd = nullptr;
    vValue = std::strtod(vText.c_str(), &lEnd);
    return errno == 0 && *lEnd == '\0' && std::isfinite(vValue);
}

bool hasControlCharacter(const std::string& vLine) {
    return std::any_of(vLine.begin(), vLine.end(), [](char vChar) {
        const auto lByte = static_cast<unsigned char>(vChar);
        // Tabs and line ends pass as white space, and so do bytes from 0x80 up.
        return (lByte < 0x20 && std::isspace(lByte) == 0) || lByte == 0x7F;
    });
}

} // namespace Sim
