#pragma once

#include <ostrel/export.h>
#include <ostrel/link.h>

#include <array>

#include <cstddef>
#include <cstdint>

namespace Sim {

/// Which kind of link a telegram came over. The brick keeps a 64-byte buffer for USB and a
/// 128-byte one for Bluetooth (and so for a serial device bound to it): a telegram longer than
/// its link's buffer is never taken, and a READ answers as much as the buffer holds.
enum class Channel { Usb, Bluetooth };

/// The size of the brick's buffer for a kind of link: its largest telegram either way.
constexpr std::size_t bufferSize(Channel vChannel) {
    return vChannel == Channel::Bluetooth ? Comm::kMaxTelegramSize : Comm::kUsbTelegramSize;
}

/// The receive buffer a brick keeps for one link. The firmware never clears it, so a request
/// shorter than its command reads what an earlier, longer telegram on the same link left
/// behind; a server keeps one per client, as a brick keeps one per link.
struct ReceiveBuffer {
    Channel channel = Channel::Usb;
    std::array<std::uint8_t, Comm::kMaxTelegramSize> bytes{};
};

/// Something that answers NXT telegrams the way a brick does: the virtual brick, or a
/// stand-in in tests of the code that serves it.
class OSTREL_API TelegramHandler {
public:
    virtual ~TelegramHandler() = default;

    /// Handles one telegram (type byte first, any length, any bytes) that arrived over the link
    /// whose receive buffer is `vBuffer`, and writes the reply telegram (0x02 first, at most
    /// bufferSize() of the link's channel, so at most Comm::kMaxTelegramSize bytes) into
    /// `vReply`. Returns the reply's length, or 0 when the telegram gets no reply.
    /// Safe to call from several threads; calls are served one at a time.
    virtual std::size_t handleTelegram(ReceiveBuffer& vBuffer, const std::uint8_t* vTelegram,
                                       std::size_t vLength, std::uint8_t* vReply) = 0;
};

} // namespace Sim
