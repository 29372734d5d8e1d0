// Screenshots in a build without libpng (Debian has none for Windows): no PNG file is written.
#include <ostrel/screen_bitmap.h>

namespace Ostrel {

bool ScreenBitmap::savePng(const std::string&, int) const { return false; }

} // namespace Ostrel
