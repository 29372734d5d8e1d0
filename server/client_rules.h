#pragma once

#include "brick_port.h"
#include "handle_ledger.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Serve {

/// What one client of a shared brick may ask of it.
struct ClientRules {
    /// BOOT (firmware download mode over USB) and DELETE USER FLASH (every file and program)
    /// go to the brick; otherwise the server refuses them.
    bool bootAndWipe = false;
    /// File handles one client may hold of the brick's 16, so that the rest stay free for others.
    std::size_t handleShare = 4;
    /// The largest telegram the brick's link carries: a refused READ is answered as long as the
    /// brick would answer it.
    std::size_t replyRoom = Comm::kUsbTelegramSize;
};

/// The server's answer, in the brick's place, to a telegram it does not pass on.
struct Screening {
    /// Why the telegram stays with the server, for the log; empty when it goes to the brick.
    std::string refusal;
    /// The reply the brick's firmware gives to a request it refuses the same way; no reply
    /// when the telegram wants none.
    ExchangeResult answer;
};

/// Screens a telegram from a client whose requests hold `vOwn`, the others holding the module
/// search when `vOthersSearch`. Refused: BOOT and DELETE USER FLASH unless the rules allow them
/// (status 0x8A, as the firmware refuses BOOT over Bluetooth); a file or module handle the
/// client did not open (the firmware's status for a handle that is not open: 0x93, or 0x88 to
/// a close); an open beyond the client's share (0x81, no free handle); an open that wants no
/// reply, whose handle nobody would learn to close.
Screening screenTelegram(const std::uint8_t* vTelegram, std::size_t vLength,
                         const HandleLedger& vOwn, bool vOthersSearch, const ClientRules& vRules);

/// Whether the brick's reply says an open found no free handle (status 0x81).
bool foundNoFreeHandle(const std::uint8_t* vReply, std::size_t vLength);

} // namespace Serve
