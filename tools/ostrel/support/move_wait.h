#pragma once

#include <ostrel/output_state.h>

#include <cstdint>

namespace Cli {

/// What `--wait` after a degree move waits for (`motor` and `drive` alike): the library's wait,
/// given four times the time the move needs at its power, and two seconds more, before it
/// calls the move too slow. `vHold` brakes the motor once the move is done.
Ostrel::MoveWait degreeMoveWait(int vPower, int vDegrees, bool vHold);

/// How a waited move ended, as `motor` and `drive` say it: "done", "stalled" or "too slow"
/// (a failed or cancelled wait is reported otherwise).
const char* moveEndWord(Ostrel::MoveEnd vEnd);

/// Degrees a motor turned, either way, between two rotation counts.
int degreesTurned(std::int32_t vBefore, std::int32_t vAfter);

} // namespace Cli
