// Pixels, boxes, text and small pictures on the display's screen memory.
#include "firmware/lcd_canvas.h"

#include "firmware/lcd_font.h"

#include <cstring>

namespace Sim {

// Sets each byte to 0, so the whole screen turns light.
void LcdCanvas::clear() { std::memset(lPages, 0, kBytes); }

void LcdCanvas::setPixel(int vX, int vY, bool vDark) {
    if (vX < 0 || vX >= kWidth || vY < 0 || vY >= kHeight) {
        return;
    }
    // Each byte holds 8 rows of one column. Pixel (20, 13) is bit 13 % 8 = 5 of byte 13 / 8 * 100
    // + 20 = 120.
    const auto lBit = static_cast<std::uint8_t>(1u << (vY % 8));
    std::uint8_t& lByte = lPages[vY / 8 * kWidth + vX];
    lByte = static_cast<std::uint8_t>(vDark ? (lByte | lBit) : (lByte & ~lBit));
}

void LcdCanvas::fillRect(int vX, int vY, int vWidth, int vHeight, bool vDark) {
    for (int lY = vY; lY < vY + vHeight; ++lY) {
        for (int lX = vX; lX < vX + vWidth; ++lX) {
            setPixel(lX, lY, vDark);
        }
    }
}

// Sets just the glyphs' own pixels and leaves the background alone, so light text shows only where
// the area was darkened first.
void LcdCanvas::text(int vX, int vY, const std::string& vText, bool vDark) {
    int lX = vX;
    for (const char lCharacter : vText) {
        const auto& lGlyph = LcdFont::glyph(lCharacter);
        for (int lColumn = 0; lColumn < LcdFont::kGlyphWidth; ++lColumn) {
            for (int lRow = 0; lRow < LcdFont::kGlyphHeight; ++lRow) {
                if ((lGlyph[static_cast<std::size_t>(lColumn)] >> lRow) & 1) {
                    setPixel(lX + lColumn, vY + lRow, vDark);
                }
            }
        }
        lX += LcdFont::kAdvance;
    }
}

void LcdCanvas::centredText(int vY, const std::string& vText, bool vDark) {
    // Two characters are 11 pixels wide and start at (100 - 11) / 2 = 44. Text wider than the
    // screen gets a negative start and is clipped at both ends.
    text((kWidth - LcdFont::textWidth(vText)) / 2, vY, vText, vDark);
}

// Each row ends at its own '\0', so rows may differ in length; '.' leaves the pixel below it as it
// was.
void LcdCanvas::picture(int vX, int vY, const char* const* vRows, int vRowCount) {
    for (int lRow = 0; lRow < vRowCount; ++lRow) {
        for (int lColumn = 0; vRows[lRow][lColumn] != '\0'; ++lColumn) {
            if (vRows[lRow][lColumn] == '#') {
                setPixel(vX + lColumn, vY + lRow, true);
            }
        }
    }
}

} // namespace Sim
