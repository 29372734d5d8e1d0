/*
 * Converts text between UTF-8 and Windows-1252 one character at a time. The two encodings agree
 * with Unicode's numbering except for bytes 0x80 to 0x9F, which both directions look up in the
 * same table. Neither direction fails: what cannot be converted is replaced.
 */
#include "protocol/cp1252.h"

#include <cstdint>

namespace Ostrel {
namespace {

// Code points of bytes 0x80 to 0x9F; 0 marks the five undefined ones.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The euro sign U+20AC is found at index 0 and becomes 0x80. U+0081 and its like are neither in
// the direct ranges nor in the table, so they become '?'.
char toCp1252(char32_t vCodePoint) {
    if (vCodePoint < 0x80 || (vCodePoint >= 0xA0 && vCodePoint <= 0xFF)) {
        return static_cast<char>(vCodePoint);
    }
    for (unsigned int lIndex = 0; lIndex < 32; ++lIndex) {
        if (kHighControls[lIndex] != 0 && kHighControls[lIndex] == vCodePoint) {
            return static_cast<char>(0x80 + lIndex);
        }
    }
    return '?';
}

// Writes three bytes at most, enough up to U+FFFF; the highest code point passed in is U+FFFD.
void appendUtf8(std::string& vOut, char32_t vCodePoint) {
    if (vCodePoint < 0x80) {
        vOut += static_cast<char>(vCodePoint);
    } else if (vCodePoint < 0x800) {
        vOut += static_cast<char>(0xC0 | (vCodePoint >> 6));
        vOut += static_cast<char>(0x80 | (vCodePoint & 0x3F));
    } else {
        vOut += static_cast<char>(0xE0 | (vCodePoint >> 12));
        vOut += static_cast<char>(0x80 | ((vCodePoint >> 6) & 0x3F));
        vOut += static_cast<char>(0x80 | (vCodePoint & 0x3F));
    }
}

} // namespace

std::string utf8ToCp1252(const std::string& vUtf8) {
    std::string lOut;
    std::size_t lIndex = 0;
    while (lIndex < vUtf8.size()) {
        const auto lLead = static_cast<std::uint8_t>(vUtf8[lIndex]);
        int lFollowers = 0;
        char32_t lCodePoint = 0;
        // The least code point that needs this many bytes. A longer spelling than necessary is
        // broken UTF-8: C0 80 decodes to 0, below 0x80, and gives '?'.
        char32_t lMinimum = 0;
        if (lLead < 0x80) {
            lCodePoint = lLead;
        } else if ((lLead & 0xE0) == 0xC0) {
            lFollowers = 1;
            lCodePoint = lLead & 0x1F;
            lMinimum = 0x80;
        } else if ((lLead & 0xF0) == 0xE0) {
            lFollowers = 2;
            lCodePoint = lLead & 0x0F;
            lMinimum = 0x800;
        } else if ((lLead & 0xF8) == 0xF0) {
            lFollowers = 3;
            lCodePoint = lLead & 0x07;
            lMinimum = 0x10000;
        } else {
            // A follower byte without a lead, or a byte that can never be a lead, costs one '?'
            // and is skipped alone.
            lOut += '?';
            ++lIndex;
            continue;
        }
        ++lIndex;
        bool lValid = true;
        for (int lFollower = 0; lFollower < lFollowers; ++lFollower) {
            if (lIndex >= vUtf8.size() ||
                (static_cast<std::uint8_t>(vUtf8[lIndex]) & 0xC0) != 0x80) {
                // lIndex stays on the byte that broke the sequence, so it is read again as a lead:
                // C3 41 gives "?A".
                lValid = false;
                break;
            }
            // Each follower adds six bits: C3 A9 starts with 3 and becomes 0xE9.
            lCodePoint = (lCodePoint << 6) | (static_cast<std::uint8_t>(vUtf8[lIndex]) & 0x3F);
            ++lIndex;
        }
        lOut += (lValid && lCodePoint >= lMinimum) ? toCp1252(lCodePoint) : '?';
    }
    return lOut;
}

std::string cp1252ToUtf8(const std::string& vCp1252) {
    std::string lOut;
    for (const char lChar : vCp1252) {
        // char may be signed, and a negative value would miss the range check below.
        const auto lByte = static_cast<std::uint8_t>(lChar);
        if (lByte >= 0x80 && lByte < 0xA0) {
            const char32_t lCodePoint = kHighControls[lByte - 0x80];
            appendUtf8(lOut, lCodePoint != 0 ? lCodePoint : 0xFFFD);
        } else {
            appendUtf8(lOut, lByte);
        }
    }
    return lOut;
}

} // namespace Ostrel
