/*
 * Rebuilds telegrams from a byte stream cut at arbitrary places. take() keeps a partial frame in
 * lFrame and lHave between calls and stops after one telegram, so the caller passes the bytes
 * beyond vUsed in again.
 */
#include <ostrel/frame_codec.h>

#include <algorithm>
#include <cstring>

namespace Comm {

FrameAssembler::Step FrameAssembler::take(const std::uint8_t* vBytes, std::size_t vLength,
                                          std::size_t& vUsed) {
    vUsed = 0;
    if (lHave < Frame::kHeaderSize) {
        const std::size_t lHeaderBytes = std::min(Frame::kHeaderSize - lHave, vLength);
        std::memcpy(lFrame.data() + lHave, vBytes, lHeaderBytes);
        lHave += lHeaderBytes;
        vUsed = lHeaderBytes;
        if (lHave < Frame::kHeaderSize) {
            return Step::NeedMore;
        }
        const std::size_t lSize = Frame::lengthOf(lFrame.data());
        if (!Frame::isTelegramLength(lSize)) {
            lBadLength = lSize;
            // The header is dropped but counted in vUsed, so the next call reads a new header from
            // the bytes after it.
            lHave = 0;
            return Step::BadLength;
        }
    }
    const std::size_t lSize = Frame::lengthOf(lFrame.data());
    const std::size_t lBodyBytes = std::min(Frame::kHeaderSize + lSize - lHave, vLength - vUsed);
    std::memcpy(lFrame.data() + lHave, vBytes + vUsed, lBodyBytes);
    lHave += lBodyBytes;
    vUsed += lBodyBytes;
    if (lHave < Frame::kHeaderSize + lSize) {
        return Step::NeedMore;
    }
    lTelegramLength = lSize;
    // The telegram stays in lFrame until the next take() overwrites it.
    lHave = 0;
    return Step::Telegram;
}

} // namespace Comm
