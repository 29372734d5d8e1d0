#pragma once

#include "brick_state.h"

#include <cstddef>
#include <cstdint>

namespace Sim {

/// Answers the system commands on files, firmware modules and poll buffers from the telegram
/// in `vIn` (type byte first, the link's buffer readable; the state says which link). Returns the reply's length, 0 for another
/// opcode. BOOT, DELETE USER FLASH and BLUETOOTH FACTORY RESET are not among them.
std::size_t answerSystemCommand(BrickState& vState, const std::uint8_t* vIn, std::uint8_t* vReply);

} // namespace Sim
