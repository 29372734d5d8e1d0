#pragma once

#include <ostrel/output_state.h>
#include <ostrel/serial_communication.h>

#include <cstdint>
#include <optional>

// The two requests every output-port class sends: SETOUTPUTSTATE and GETOUTPUTSTATE.
namespace Ostrel::OutputRequest {

/// What SETOUTPUTSTATE carries after the port.
struct Settings {
    std::uint8_t power = 0; ///< The signed power's byte.
    std::uint8_t mode = 0;
    std::uint8_t regulation = Regulation::kIdle;
    std::uint8_t turnRatio = 0; ///< The signed ratio's byte.
    std::uint8_t runState = RunState::kIdle;
    int tachoLimit = 0;
};

/// Sends SETOUTPUTSTATE to vPort without a reply.
void send(Comm::SerialCommunication& vCommunication, int vPort, const Settings& vSettings);

/// The brake request: power 0, motor on, braking, speed-regulated, running. It holds the
/// motor where it is.
Settings brake();

/// Asks for the port's state; nullopt when the exchange failed (lastOutcome() says why).
std::optional<OutputState> read(Comm::SerialCommunication& vCommunication, int vPort);

/// Decodes a GETOUTPUTSTATE reply buffer (the reply less its leading 0x02: echoed opcode at
/// offset 0, status at 1). Each field is read from its own offset only.
OutputState decode(const std::uint8_t* vReply);

} // namespace Ostrel::OutputRequest
