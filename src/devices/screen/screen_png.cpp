// Screenshots as PNG files, written by libpng.
#include <ostrel/screen_bitmap.h>

#include <png.h>

#include <cstring>
#include <vector>

namespace Ostrel {

bool ScreenBitmap::savePng(const std::string& vPath, int vScale) const {
    if (vScale < 1 || vScale > 16) {
        return false;
    }
    png_image lImage;
    std::memset(&lImage, 0, sizeof lImage);
    // libpng's simplified API needs the structure zeroed first and its version set before the
    // write.
    lImage.version = PNG_IMAGE_VERSION;
    lImage.width = static_cast<png_uint_32>(kWidth * vScale);
    lImage.height = static_cast<png_uint_32>(kHeight * vScale);
    lImage.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> lGray(static_cast<std::size_t>(lImage.width) * lImage.height);
    for (std::size_t lY = 0; lY < lImage.height; ++lY) {
        for (std::size_t lX = 0; lX < lImage.width; ++lX) {
            // Integer division repeats each pixel as a square: at scale 3, columns 0 to 2 all show
            // pixel 0.
            const bool lDark = pixel(static_cast<int>(lX) / vScale, static_cast<int>(lY) / vScale);
            lGray[lY * lImage.width + lX] = lDark ? 0 : 255;
        }
    }
    const bool lWritten =
        png_image_write_to_file(&lImage, vPath.c_str(), 0, lGray.data(), 0, nullptr) != 0;
    png_image_free(&lImage);
    return lWritten;
}

} // namespace Ostrel
