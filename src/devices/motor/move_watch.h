#pragma once

#include <ostrel/output_state.h>
#include <ostrel/serial_communication.h>

#include <chrono>
#include <initializer_list>

namespace Ostrel {

/// How often a wait asks the brick: the firmware regulates every 100 ms, so nothing a move
/// does shows up faster, and a Bluetooth link (about 60 ms an exchange) is never flooded.
constexpr std::chrono::milliseconds kMovePollPeriod{100};

/// Polls output port vPort once per kMovePollPeriod, in the brick's time (brickTime()), until the brick no
/// longer drives the motor, the time limit passes or the motor stalls (vWait's holdAtEnd is
/// the caller's to carry out). A limited move is also asked about when, at the rate its count
/// goes, it is due to end, and then once per millisecond until it has, so that its end is
/// known within a cycle of the brick's rather than up to a period late.
/// A wait cut short by the transport's Cancellation ends Failed with lastOutcome() Cancelled.
MoveResult watchMove(Comm::SerialCommunication& vCommunication, int vPort, const MoveWait& vWait);

/// When vResult is a wait the Cancellation cut short, stops the motors on vPorts the way a
/// person reaching for the robot would: brake so that they come to rest, then let them coast.
/// lastOutcome() still says Cancelled afterwards.
void stopWhenCancelled(Comm::SerialCommunication& vCommunication, const MoveResult& vResult,
                       std::initializer_list<int> vPorts);

} // namespace Ostrel
