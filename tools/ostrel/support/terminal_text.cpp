/*
 * Copies text in one pass and replaces what a terminal should not receive with visible escapes.
 * terminalText() judges ASCII by its value and hands other bytes to sequenceLength(); a length of
 * 0 escapes just that one byte, and the walk resumes at the next, so a damaged sequence does not
 * swallow the good text after it.
 */
#include "support/terminal_text.h"

#include <cstdio>

namespace Cli {
namespace {

void appendEscape(std::string& vOut, const char* vFormat, unsigned int vCode) {
    char lText[8];
    std::snprintf(lText, sizeof lText, vFormat, vCode);
    vOut += lText;
}

// The length of the UTF-8 sequence at vAt when it is a whole and valid one; 0 otherwise.
std::size_t sequenceLength(const std::string& vText, std::size_t vAt) {
    const auto lByte = [&](std::size_t vIndex) {
        return static_cast<unsigned char>(vText[vIndex]);
    };
    const unsigned char lLead = lByte(vAt);
    const std::size_t lLength = lLead >= 0xF0 && lLead <= 0xF4   ? 4
                                : lLead >= 0xE0                  ? 3
                                : lLead >= 0xC2 && lLead <= 0xDF ? 2
                                                                 : 0;
    // A sequence cut off by the end of the text counts as none. This test must come first, for it
    // keeps the reads below inside the string.
    if (lLength == 0 || vAt + lLength > vText.size()) {
        return 0;
    }
    for (std::size_t lIndex = 1; lIndex < lLength; ++lIndex) {
        if ((lByte(vAt + lIndex) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms and surrogates are no characters.
    const unsigned char lSecond = lByte(vAt + 1);
    // The second byte alone decides these cases: ED A0 80 would be the surrogate U+D800, and F4 90
    // 80 80 would be U+110000, past the last code point.
    if ((lLead == 0xE0 && lSecond < 0xA0) || (lLead == 0xED && lSecond > 0x9F) ||
        (lLead == 0xF0 && lSecond < 0x90) || (lLead == 0xF4 && lSecond > 0x8F)) {
        return 0;
    }
    return lLength;
}

} // namespace

std::string terminalText(const std::string& vText) {
    std::string lOut;
    lOut.reserve(vText.size());
    for (std::size_t lAt = 0; lAt < vText.size();) {
        const auto lByte = static_cast<unsigned char>(vText[lAt]);
        if (lByte < 0x80) {
            if ((lByte < 0x20 && lByte != '\n' && lByte != '\t') || lByte == 0x7F) {
                appendEscape(lOut, "\\x%02X", lByte);
            } else {
                lOut += static_cast<char>(lByte);
            }
            ++lAt;
            continue;
        }
        const std::size_t lLength = sequenceLength(vText, lAt);
        if (lLength == 0) {
            appendEscape(lOut, "\\x%02X", lByte);
            ++lAt;
            continue;
        }
        const auto lSecond = static_cast<unsigned char>(vText[lAt + 1]);
        if (lByte == 0xC2 && lSecond < 0xA0) {
            appendEscape(lOut, "\\u%04X", lSecond);
        } else {
            lOut.append(vText, lAt, lLength);
        }
        lAt += lLength;
    }
    return lOut;
}

} // namespace Cli
