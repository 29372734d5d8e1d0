#pragma once

#include <ostrel/output_state.h>
#include <ostrel/serial_communication.h>

#include <chrono>

namespace Ostrel {

/// How often a wait asks the brick: the firmware regulates every 100 ms, so nothing a move
/// does shows up faster, and a Bluetooth link (about 60 ms an exchange) is never flooded.
constexpr std::chrono::milliseconds kMovePollPeriod{100};

/// Polls output port vPort once per kMovePollPeriod, in the brick's time (brickTime()), until the brick no
/// longer drives the motor, the time limit passes or the motor stalls (vWait's holdAtEnd is
/// the caller's to carry out).
MoveResult watchMove(Comm::SerialCommunication& vCommunication, int vPort, const MoveWait& vWait);

} // namespace Ostrel
