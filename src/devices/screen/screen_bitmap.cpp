// The LCD bitmap in the display's page order.
#include <ostrel/screen_bitmap.h>

namespace Ostrel {
namespace {

bool onScreen(int vX, int vY) {
    return vX >= 0 && vX < ScreenBitmap::kWidth && vY >= 0 && vY < ScreenBitmap::kHeight;
}

// Each byte covers eight rows of one column, lowest bit on top: pixel (5, 10) is bit 2 of byte
// kWidth + 5. The caller must have checked the coordinates.
std::size_t byteOf(int vX, int vY) {
    return static_cast<std::size_t>(vY / 8) * ScreenBitmap::kWidth + static_cast<std::size_t>(vX);
}

} // namespace

bool ScreenBitmap::pixel(int vX, int vY) const {
    return onScreen(vX, vY) && ((lPages[byteOf(vX, vY)] >> (vY % 8)) & 1) != 0;
}

// Pixels off the screen are ignored here and read as light by pixel().
void ScreenBitmap::setPixel(int vX, int vY, bool vDark) {
    if (!onScreen(vX, vY)) {
        return;
    }
    const auto lBit = static_cast<std::uint8_t>(1u << (vY % 8));
    std::uint8_t& lByte = lPages[byteOf(vX, vY)];
    lByte = static_cast<std::uint8_t>(vDark ? (lByte | lBit) : (lByte & ~lBit));
}

} // namespace Ostrel
