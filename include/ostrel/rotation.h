#pragma once

#include <ostrel/output_state.h>

#include <chrono>
#include <functional>

namespace Ostrel {

/// What a move that ends on target (Motor::rotate(), the Pilot's moves) waits for, and how it
/// leaves the motors there.
struct RotateOptions {
    /// Longest the move may take, in the link's brickTime(); past it the motors coast.
    std::chrono::milliseconds timeLimit{30000};
    /// A driven motor whose count stays the same this long is stalled: the move ends there and
    /// the motors coast. Zero turns stall detection off.
    std::chrono::milliseconds stallWindow{1000};
    /// Brake and hold at the target (the brake request stays on); otherwise the motors coast
    /// once they are at rest there, free to be turned by hand.
    bool hold = false;
    /// Told each motor's state after every poll (to show progress, or to give up): false stops
    /// the motors (brake, then coast) and ends the move Cancelled. Called on the moving thread;
    /// may be empty.
    std::function<bool(const OutputState&)> onPoll;
};

/// Where a move that ends on target ended.
struct RotateResult {
    /// Done when the motor came to rest on target (within a degree or two); Stalled, TimeLimit
    /// as for a wait; Failed when the brick could not be asked or the transport's Cancellation
    /// cut the move short (then lastOutcome() is Cancelled and the motor is stopped).
    MoveEnd end = MoveEnd::Done;
    int asked = 0;     ///< Degrees asked for, signed: negative backward.
    int turned = 0;    ///< Degrees turned, signed, from the RotationCount at the start.
    OutputState state; ///< The motor's last state.

    /// How far from the asked rotation it ended, signed: positive past it.
    int error() const { return asked < 0 ? asked - turned : turned - asked; }
};

} // namespace Ostrel
