/*
 * Checks the conversion between UTF-8 and code page 1252 in both directions, first on chosen
 * strings and then by a round trip over the single bytes.
 */
#include "protocol/cp1252.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* utf8;
    const char* cp1252;
};

TEST(Cp1252Test, EncodesWhatTheCodePageHolds) {
    // One "?" stands for a whole character: the three bytes E2 98 83 give a single "?", not three.
    // After a bad byte, conversion goes on, so FF "b" becomes "?b".
    const Case lCases[] = {
        {"NXT", "NXT"},
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"}, // é
        {"\xE2\x82\xAC"
         "5",
         "\x80"
         "5"},                     // €
        {"\xC5\x93", "\x9C"},      // œ
        {"\xE2\x98\x83", "?"},     // snowman: not in the code page
        {"\xF0\x9F\x98\x80", "?"}, // emoji
        {"a\xC3", "a?"},           // truncated sequence
        {"\xC0\xAF", "?"},         // overlong encoding
        {"\xFF"
         "b",
         "?b"}, // not UTF-8 at all
    };
    for (const auto& lCase : lCases) {
        EXPECT_EQ(Ostrel::utf8ToCp1252(lCase.utf8), lCase.cp1252) << lCase.utf8;
    }
}

TEST(Cp1252Test, DecodesEveryByte) {
    EXPECT_EQ(Ostrel::cp1252ToUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Ostrel::cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(Ostrel::cp1252ToUtf8("\x81"), "\xEF\xBF\xBD"); // undefined in the code page
    for (int lByte = 1; lByte < 256; ++lByte) {
        // These five have no character in the code page, so they cannot come back as themselves.
        if (lByte == 0x81 || lByte == 0x8D || lByte == 0x8F || lByte == 0x90 || lByte == 0x9D) {
            continue;
        }
        const std::string lOne(1, static_cast<char>(lByte));
        EXPECT_EQ(Ostrel::utf8ToCp1252(Ostrel::cp1252ToUtf8(lOne)), lOne) << lByte;
    }
}

} // namespace
