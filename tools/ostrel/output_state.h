#pragma once

#include <ostrel/serial_communication.h>

#include <cstdint>

namespace Cli {

/// What the brick reports for an output port.
struct OutputState {
    std::uint8_t runState = 0;      ///< 0x00 idle (a degree limit was reached), 0x20 running.
    std::int32_t rotationCount = 0; ///< Degrees.
};

/// Asks the brick for the state of output port vPort (GETOUTPUTSTATE). False when the exchange
/// failed; the transport's lastOutcome() says why.
bool readOutputState(Comm::SerialCommunication& vCommunication, int vPort, OutputState& vState);

} // namespace Cli
