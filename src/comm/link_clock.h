#pragma once

#include <chrono>

namespace Comm {

/// The computer's monotonic clock, in the unit links report their time in.
std::chrono::microseconds steadyNow();
/// Sleeps the calling thread; harmless for zero or negative durations.
void sleepFor(std::chrono::microseconds vDuration);

} // namespace Comm
