#pragma once

#include <ostrel/export.h>

#include <array>
#include <cstdint>
#include <string>

namespace Ostrel {

/// The brick's 100 x 64 LCD as a value: true is a dark pixel. Kept in the display's own byte
/// order (8 pages of 100 columns, one byte holding 8 pixels of a column, bit 0 at the top), so
/// that the 800 bytes read from the brick are the bitmap, unchanged.
class OSTREL_API ScreenBitmap {
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 64;
    static constexpr int kPages = kHeight / 8;
    static constexpr int kBytes = kWidth * kPages;
    using Pages = std::array<std::uint8_t, kBytes>;

    ScreenBitmap() = default;
    explicit ScreenBitmap(const Pages& vPages) : lPages(vPages) {}

    /// Whether the pixel at column `vX`, row `vY` (0,0 top left) is dark; false off the screen.
    bool pixel(int vX, int vY) const;
    /// Darkens or clears a pixel; a point off the screen changes nothing.
    void setPixel(int vX, int vY, bool vDark);

    /// Writes the bitmap to a PNG file, black on white, each pixel `vScale` (1-16) pixels
    /// square; false when the file cannot be written.
    bool savePng(const std::string& vPath, int vScale = 1) const;

    /// The bytes as the display module holds them.
    const Pages& pages() const { return lPages; }

    bool operator==(const ScreenBitmap& vOther) const { return lPages == vOther.lPages; }
    bool operator!=(const ScreenBitmap& vOther) const { return !(*this == vOther); }

private:
    Pages lPages{};
};

} // namespace Ostrel
