#pragma once

#include "firmware/brick_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Sim {

/// Answers the direct commands of the brick's settings and tables (DATALOG READ, DATALOG SET
/// TIMES, the Bluetooth contact and connection tables, SET PROPERTY, GET PROPERTY and UPDATE
/// RESET COUNT) from the telegram in `vIn` (type byte first). Returns the reply's length, 0
/// for another opcode.
std::size_t answerSettingsCommand(BrickState& vState, std::chrono::microseconds vNow,
                                  const std::uint8_t* vIn, std::uint8_t* vReply);

} // namespace Sim
