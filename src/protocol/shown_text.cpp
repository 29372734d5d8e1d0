#include "protocol/shown_text.h"

namespace Comm {
namespace {

constexpr std::size_t kLongestShownText = 80;

} // namespace

std::string shownInMessage(const std::string& vText) {
    if (vText.size() <= kLongestShownText) {
        return vText;
    }
    // Never cut a UTF-8 sequence in half.
    std::size_t lCut = kLongestShownText;
    while (lCut > 0 && (static_cast<unsigned char>(vText[lCut]) & 0xC0u) == 0x80u) {
        --lCut;
    }
    return vText.substr(0, lCut) + "...";
}

} // namespace Comm
