/*
 * Rebuilds length-prefixed telegrams from a stream that may be split anywhere, even inside the two
 * length bytes. lHave carries the progress from one call to the next.
 */
#include "frame_assembler.h"

#include <algorithm>
#include <cstring>

namespace Serve {
namespace {

std::size_t lengthField(const std::uint8_t* vHeader) {
    return static_cast<std::size_t>(vHeader[0]) | (static_cast<std::size_t>(vHeader[1]) << 8);
}

} // namespace

FrameAssembler::Step FrameAssembler::take(const std::uint8_t* vBytes, std::size_t vLength,
                                          std::size_t& vUsed) {
    vUsed = 0;
    if (lHave < 2) {
        const std::size_t lHeaderBytes = std::min<std::size_t>(2 - lHave, vLength);
        std::memcpy(lFrame.data() + lHave, vBytes, lHeaderBytes);
        lHave += lHeaderBytes;
        vUsed = lHeaderBytes;
        if (lHave < 2) {
            return Step::NeedMore;
        }
        const std::size_t lSize = lengthField(lFrame.data());
        if (lSize == 0 || lSize > Comm::kMaxTelegramSize) {
            lBadLength = lSize;
            lHave = 0;
            return Step::BadLength;
        }
    }
    const std::size_t lSize = lengthField(lFrame.data());
    // Takes what the frame still lacks or what the input still holds, whichever is less. With
    // length bytes 05 00 and three body bytes stored, lHave is 5 and 2 + 5 - 5 leaves 2 to take;
    // further bytes stay for the next call.
    const std::size_t lBodyBytes = std::min(2 + lSize - lHave, vLength - vUsed);
    std::memcpy(lFrame.data() + lHave, vBytes + vUsed, lBodyBytes);
    lHave += lBodyBytes;
    vUsed += lBodyBytes;
    if (lHave < 2 + lSize) {
        return Step::NeedMore;
    }
    lTelegramLength = lSize;
    lHave = 0;
    return Step::Telegram;
}

} // namespace Serve
