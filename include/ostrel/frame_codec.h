#pragma once

#include <ostrel/export.h>
#include <ostrel/link.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Comm {

/// The framing of telegrams on a byte stream (Bluetooth, a serial device, TCP): each telegram
/// goes with a 2-byte little-endian length before it, as the brick frames them over Bluetooth.
namespace Frame {

/// The length field's size.
constexpr std::size_t kHeaderSize = 2;
/// The largest frame: the brick's Bluetooth buffer and the length field.
constexpr std::size_t kMaxFrameSize = kHeaderSize + kMaxTelegramSize;

/// The telegram length a frame's header says.
constexpr std::size_t lengthOf(const std::uint8_t* vHeader) {
    return static_cast<std::size_t>(vHeader[0]) | (static_cast<std::size_t>(vHeader[1]) << 8);
}

/// Whether a header's length can frame a telegram: 1 to kMaxTelegramSize bytes.
constexpr bool isTelegramLength(std::size_t vLength) {
    return vLength > 0 && vLength <= kMaxTelegramSize;
}

/// Writes the header for a telegram of `vLength` bytes.
constexpr void putHeader(std::uint8_t* vHeader, std::size_t vLength) {
    vHeader[0] = static_cast<std::uint8_t>(vLength & 0xFFu);
    vHeader[1] = static_cast<std::uint8_t>((vLength >> 8) & 0xFFu);
}

} // namespace Frame

/// Cuts a byte stream into telegrams. It holds at most one frame, so its memory never grows
/// whatever arrives.
///
/// Thread safety: one object is used from one thread at a time.
class OSTREL_API FrameAssembler {
public:
    /// What the bytes taken so far make.
    enum class Step {
        NeedMore,  ///< The frame is not complete yet.
        Telegram,  ///< A whole telegram is ready in telegram().
        BadLength, ///< The length field is zero or over kMaxTelegramSize; the stream is out of
                   ///< step.
    };

    /// Takes bytes from the front of `vBytes` up to the end of the current frame and tells in
    /// `vUsed` how many it took. After Telegram or BadLength the next call starts a new frame.
    Step take(const std::uint8_t* vBytes, std::size_t vLength, std::size_t& vUsed);

    /// The telegram of the last Telegram step (type byte first).
    const std::uint8_t* telegram() const { return lFrame.data() + Frame::kHeaderSize; }
    std::size_t telegramLength() const { return lTelegramLength; }
    /// The length field of the last BadLength step.
    std::size_t badLength() const { return lBadLength; }

    /// True while part of a frame has arrived and the rest has not.
    bool midFrame() const { return lHave > 0; }
    /// The telegram length the frame under way announces, once its header has come; else 0.
    std::size_t announcedLength() const {
        return lHave >= Frame::kHeaderSize ? Frame::lengthOf(lFrame.data()) : 0;
    }
    /// Forgets a partly received frame.
    void reset() { lHave = 0; }

private:
    std::array<std::uint8_t, Frame::kMaxFrameSize> lFrame{};
    std::size_t lHave = 0;
    std::size_t lTelegramLength = 0;
    std::size_t lBadLength = 0;
};

} // namespace Comm
