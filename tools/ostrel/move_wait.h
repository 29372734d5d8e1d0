#pragma once

#include <ostrel/output_state.h>

namespace Cli {

/// What `--wait` after a degree move waits for (`motor` and `drive` alike): the library's wait,
/// given four times the time the move needs at its power, and two seconds more, before it
/// calls the move too slow. `vHold` brakes the motor once the move is done.
Ostrel::MoveWait degreeMoveWait(int vPower, int vDegrees, bool vHold);

} // namespace Cli
