#pragma once

#include <ostrel/export.h>
#include <ostrel/output_state.h>
#include <ostrel/rotation.h>
#include <ostrel/serial_communication.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace Ostrel {

/// One motor on one output port of a brick (0 to 2 for A to C).
///
/// Every operation that reaches the brick sends one direct command through the transport the
/// motor shares with its Block. Neither the port nor the power nor the degrees are checked:
/// a port of -1 goes out as 0xFF, which the brick takes as all three motors; the brick's own
/// power range is -100 to 100.
///
/// Results: 1 means the request was handed to the transport, not that the brick obeyed (the
/// transport's lastOutcome() tells whether the exchange worked). A motor with no transport
/// (never attached, no setCommunication) sends nothing and returns -1.
///
/// Thread safety: several threads may use one motor, and the Block and devices that share its
/// transport, at once (see Block); setPort(), setBrake() and setCommunication() are not called
/// while another thread uses the motor.
class OSTREL_API Motor {
public:
    /// A motor on no port (-1), coasting when it stops, with no transport.
    Motor();

    /// Sets the output port; sends nothing. Always 1.
    int setPort(int vPort);
    /// Replaces the motor's share of a transport; sends nothing. Always 1.
    int setCommunication(std::shared_ptr<Comm::SerialCommunication> vCommunication);

    /// Runs forward at vPower, speed-regulated, until told otherwise. 1, or -1 without transport.
    int moveForward(int vPower);
    /// Runs forward at vPower for vDegrees, then coasts. 1, or -1 without transport.
    int moveForwardDegrees(int vPower, int vDegrees);
    /// Runs backward at vPower, speed-regulated. 1, or -1 without transport.
    int moveBackward(int vPower);
    /// Runs backward at vPower for vDegrees, then coasts. 1, or -1 without transport.
    int moveBackwardDegrees(int vPower, int vDegrees);
    /// Stops, braking when setBrake(true) was called, coasting otherwise. 1, or -1 without
    /// transport.
    int stop();
    /// Stores whether stop() brakes and stops the motor that way at once. The flag is stored
    /// even without a transport; 1, or -1 without transport.
    int setBrake(bool vBrake);

    /// The brick's rotation count for the port in degrees; -1 without transport. When the
    /// brick does not answer the untouched reply reads 16843009 (four 0x01 bytes).
    int getRotationCount();
    /// Sets the count getRotationCount() reads back to 0. 1, or -1 without transport.
    int resetRotationCount();

    /// The port's whole output state in one exchange; nullopt without transport or when the
    /// exchange failed (the transport's lastOutcome() says why).
    std::optional<OutputState> getOutputState();
    /// Whether the brick is driving the motor (OutputState::isPowered()): true during a move,
    /// false once a degree move reached its target, after stop(), and when the brick cannot
    /// be asked (then lastOutcome() says why).
    bool isMoving();
    /// Waits until the brick no longer drives the motor, the time limit passes or the motor
    /// stalls, asking the brick once every 100 ms of the link's brickTime(). With holdAtEnd, a move
    /// that is done ends with the brake request, holding the motor where it is; a stalled or
    /// timed-out motor is left as it is, for the caller to stop. Failed without transport.
    MoveResult waitUntilDone(const MoveWait& vWait = MoveWait{});

    /// Turns vDegrees (negative: backward) at vPower (1 to 100) and stops on target, within a
    /// degree or two at any power: the move runs speed-regulated to a tacho limit short of the
    /// target, the firmware then ramps it down by position over the rest of the way (RAMPDOWN),
    /// it brakes once the ramp ends, and a short slow move corrects what is left once it is at
    /// rest. Waits for all that, polling the brick, and is cut short by the transport's
    /// Cancellation (the motor stops). The target counts from the RotationCount at the start.
    /// Power out of range is refused (end Failed, lastOutcome() BadRequest); 0 degrees is Done
    /// at once. moveForwardDegrees() stays the firmware's plain tacho limit, which coasts past.
    RotateResult rotate(int vDegrees, int vPower, const RotateOptions& vOptions = RotateOptions{});

private:
    int run(std::uint8_t vPower, int vDegrees);
    int sendOutputState(std::uint8_t vPower, std::uint8_t vMode, std::uint8_t vRegulation,
                        std::uint8_t vRunState, int vTachoLimit);

    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    int lPort = -1;
    bool lBrake = false;
};

} // namespace Ostrel
