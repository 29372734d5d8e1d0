#pragma once

#include <ostrel/link.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Serve {

/// Cuts a byte stream into telegrams framed with a 2-byte little-endian length, as the brick
/// does over Bluetooth. It holds at most one frame, so its memory never grows whatever arrives.
///
/// Thread safety: one object is used from one thread at a time.
class FrameAssembler {
public:
    /// What the bytes taken so far make.
    enum class Step {
        NeedMore,  ///< The frame is not complete yet.
        Telegram,  ///< A whole telegram is ready in telegram().
        BadLength, ///< The length field is zero or over 128 (the brick's Bluetooth buffer);
                   ///< the stream is out of step.
    };

    /// Takes bytes from the front of `vBytes` up to the end of the current frame and tells in
    /// `vUsed` how many it took. After Telegram or BadLength the next call starts a new frame.
    Step take(const std::uint8_t* vBytes, std::size_t vLength, std::size_t& vUsed);

    /// The telegram of the last Telegram step (type byte first).
    const std::uint8_t* telegram() const { return lFrame.data() + 2; }
    std::size_t telegramLength() const { return lTelegramLength; }
    /// The length field of the last BadLength step.
    std::size_t badLength() const { return lBadLength; }

    /// True while part of a frame has arrived and the rest has not.
    bool midFrame() const { return lHave > 0; }
    /// Forgets a partly received frame.
    void reset() { lHave = 0; }

private:
    std::array<std::uint8_t, 2 + Comm::kMaxTelegramSize> lFrame{};
    std::size_t lHave = 0;
    std::size_t lTelegramLength = 0;
    std::size_t lBadLength = 0;
};

} // namespace Serve
