#pragma once

#include "firmware/brick_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Sim {

/// Answers the system commands on files, firmware modules, poll buffers, the Bluetooth address,
/// BOOT, DELETE USER FLASH and BLUETOOTH FACTORY RESET from the telegram in `vIn` (type byte
/// first, the link's buffer readable; the state says which link), and any system opcode the firmware does not know,
/// as it does, at brick time `vNow`. Returns the reply's length.
std::size_t answerSystemCommand(BrickState& vState, std::chrono::microseconds vNow,
                                const std::uint8_t* vIn, std::uint8_t* vReply);

} // namespace Sim
