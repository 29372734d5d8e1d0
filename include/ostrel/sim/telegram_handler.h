#pragma once

#include <array>
#include <ostrel/export.h>

#include <cstddef>
#include <cstdint>

namespace Sim {

/// The receive buffer a brick keeps for one link. The firmware never clears it, so a request
/// shorter than its command reads what an earlier, longer telegram on the same link left
/// behind; a server keeps one per client, as a brick keeps one per link.
using ReceiveBuffer = std::array<std::uint8_t, 64>;

/// Something that answers NXT telegrams the way a brick does: the virtual brick, or a
/// stand-in in tests of the code that serves it.
class OSTREL_API TelegramHandler {
public:
    virtual ~TelegramHandler() = default;

    /// Handles one telegram (type byte first, any length, any bytes) that arrived over the link
    /// whose receive buffer is `vBuffer`, and writes the reply telegram (0x02 first, at most 64
    /// bytes) into `vReply`. Returns the reply's length, or 0 when the telegram gets no reply.
    /// Safe to call from several threads; calls are served one at a time.
    virtual std::size_t handleTelegram(ReceiveBuffer& vBuffer, const std::uint8_t* vTelegram,
                                       std::size_t vLength, std::uint8_t* vReply) = 0;
};

} // namespace Sim
