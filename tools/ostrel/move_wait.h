#pragma once

#include "interruption.h"

#include <ostrel/serial_communication.h>

#include <chrono>
#include <functional>

namespace Cli {

/// How a wait for a degree move looks at the motor.
struct MoveWaitTiming {
    std::chrono::milliseconds pollInterval{50};
    /// A count unchanged this long means the motor is stalled. Regulation starts a motor
    /// within about 100 ms, and even at power 1 it turns a degree every 100 ms.
    std::chrono::milliseconds stallTime{1000};
};

/// How a wait for a degree move ended.
enum class MoveEnd {
    Done,        ///< The brick reports the move finished.
    Stalled,     ///< The count stopped changing before the move finished.
    TimedOut,    ///< The move took far longer than its power allows.
    LinkFailed,  ///< An exchange failed; the transport's lastOutcome() says why.
    Interrupted, ///< SIGINT or SIGTERM came.
};

struct MoveWaitResult {
    MoveEnd end = MoveEnd::Done;
    int turned = 0; ///< Degrees turned since the wait started, whichever way.
};

/// Waits until the degree move just sent to output port vPort is done, polling the brick's
/// run state and rotation count. `vStartCount` is the count before the move; `vProgress` is
/// told the degrees turned after every poll. Bounded in time: a move ends as Stalled when the
/// count stops changing, and as TimedOut after four times the time its power needs plus two
/// seconds. Pauses between polls with `vInterruption`, and ends as Interrupted when a signal
/// comes.
MoveWaitResult waitForMove(Comm::SerialCommunication& vCommunication, int vPort, int vStartCount,
                           int vPower, int vDegrees, const MoveWaitTiming& vTiming,
                           Interruption& vInterruption, const std::function<void(int)>& vProgress);

} // namespace Cli
