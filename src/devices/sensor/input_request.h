#pragma once

#include <ostrel/input_values.h>
#include <ostrel/serial_communication.h>

#include <optional>

// GETINPUTVALUES, which every input-port reader sends.
namespace Ostrel::InputRequest {

/// Asks for the port's values; nullopt when the exchange failed (lastOutcome() says why).
std::optional<InputValues> read(Comm::SerialCommunication& vCommunication, int vPort);

} // namespace Ostrel::InputRequest
