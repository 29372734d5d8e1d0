#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Sim {

/// The virtual brick's own font: 5 x 7 glyphs for printable ASCII, drawn in cells 6 pixels
/// wide and 8 high, so that a line of the 100 x 64 screen holds 16 characters.
namespace LcdFont {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kAdvance = kGlyphWidth + 1;
constexpr int kLineHeight = 8;

/// A glyph as 5 columns, bit 0 the top row; a character outside printable ASCII draws as '?'.
const std::array<std::uint8_t, kGlyphWidth>& glyph(char vCharacter);

/// How wide `vText` is drawn, without the space after its last character.
int textWidth(const std::string& vText);

} // namespace LcdFont
} // namespace Sim
