#pragma once

#include <ostrel/serial_communication.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

// One I2C transaction on a low-speed input port (LSWRITE, LSGETSTATUS, LSREAD): the one poll
// behind every I2C read the library makes.
namespace Ostrel::I2c {

/// Most bytes one transfer writes (the device address included) or reads back.
constexpr std::size_t kMaxTransfer = 16;

/// How much of the brick's time a transaction may take before it is given up. A transfer takes
/// a few ms on the bus, and the port needs about 20 ms to settle after a new input type; a
/// second covers both many times over at any link speed, yet a device that never answers does
/// not hang the caller for long.
constexpr std::chrono::milliseconds kGiveUpAfter{1000};

/// Writes `vWrite` (the device address first, then the register and any data: 1 to 16 bytes)
/// to the device on input port `vPort` and reads `vReadLength` bytes (0 to 16) back into
/// `vRead`. True when the transfer ran and, for a read, its bytes came back; when older bytes
/// were still waiting on the port, the newest ones are taken.
///
/// False at once when a reply does not echo its request with a usable status (a refused port,
/// an illegal size, a bus error, no reply at all); false after kGiveUpAfter of the brick's time
/// (Comm::SerialCommunication::brickTime()) when the port never becomes ready or the transfer
/// never ends, or once the transport's Cancellation is cancelled (lastOutcome() Cancelled).
/// `vRead` is written only on success. The transport is held (lockExchanges()) for the whole
/// transaction, so that no other thread's transfer comes between. No heap allocation.
bool transact(Comm::SerialCommunication& vCommunication, int vPort, const std::uint8_t* vWrite,
              std::size_t vWriteLength, std::uint8_t* vRead, std::size_t vReadLength);

} // namespace Ostrel::I2c
