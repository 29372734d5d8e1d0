#pragma once

#include "firmware/brick_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Sim {

/// Answers one telegram as firmware 1.29 does, at brick time `vNow`: brings the state up to
/// `vNow`, carries out the command and writes the reply (0x02 first, at most the link's buffer
/// size) into `vReply`. Returns the reply's length, 0 when the brick stays silent: for
/// 0x80/0x81/0x82 telegrams, reply telegrams (0x02: another brick's mailbox reply is taken into
/// its queue), unknown type bytes, and telegrams that are empty or longer than the link's
/// buffer (64 bytes over USB, 128 over Bluetooth).
///
/// The telegram is copied over its link's receive buffer `vBuffer` and read from there, so a
/// request shorter than its command reads the bytes an earlier telegram on that link left
/// behind, as on the brick.
std::size_t answerTelegram(BrickState& vState, std::chrono::microseconds vNow,
                           ReceiveBuffer& vBuffer, const std::uint8_t* vTelegram,
                           std::size_t vLength, std::uint8_t* vReply);

} // namespace Sim
