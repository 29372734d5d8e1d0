#pragma once

#include <cstddef>

namespace Web {

/// A file of the page (web/ in the source tree), built into the program so that an installed
/// `ostrel` serves the page without looking for it on disk.
struct Asset {
    const char* path; ///< As requested, e.g. "/app.js".
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

/// The page's files; "/" is the page itself.
extern const Asset kAssets[];
extern const std::size_t kAssetCount;

} // namespace Web
