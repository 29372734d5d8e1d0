#pragma once

#include <cstdint>
#include <string>

namespace Sim {

/// Draws on a 100 x 64 screen memory laid out as the display module's (8 pages of 100 columns,
/// bit 0 at the top of each byte). Whatever falls off the screen is clipped.
class LcdCanvas {
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 64;
    static constexpr int kBytes = kWidth * kHeight / 8;

    /// Draws into the `kBytes` bytes at `vPages`.
    explicit LcdCanvas(std::uint8_t* vPages) : lPages(vPages) {}

    void clear();
    void setPixel(int vX, int vY, bool vDark);
    void fillRect(int vX, int vY, int vWidth, int vHeight, bool vDark);
    /// Text in the brick's font with its top left corner at (vX, vY); `vDark` false draws it
    /// light on a dark area.
    void text(int vX, int vY, const std::string& vText, bool vDark = true);
    /// Text centred across the screen.
    void centredText(int vY, const std::string& vText, bool vDark = true);
    /// A picture of up to 8 rows given as strings of '#' (dark) and '.', top row first.
    void picture(int vX, int vY, const char* const* vRows, int vRowCount);

private:
    std::uint8_t* lPages;
};

} // namespace Sim
