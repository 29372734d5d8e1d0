/*
 * Tells the brick's time in microseconds: the real clock counts from its construction and sleeps
 * to let time pass, while the manual one just adds to a counter.
 */
#include <ostrel/sim/clock.h>

#include <thread>

namespace Sim {

RealTimeClock::RealTimeClock() : lStart(std::chrono::steady_clock::now()) {}

std::chrono::microseconds RealTimeClock::now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 lStart);
}

void RealTimeClock::pass(std::chrono::microseconds vDuration) {
    if (vDuration.count() > 0) {
        std::this_thread::sleep_for(vDuration);
    }
}

std::chrono::microseconds ManualClock::now() const {
    return std::chrono::microseconds(lMicroseconds.load());
}

void ManualClock::pass(std::chrono::microseconds vDuration) {
    // Zero and negative durations are ignored, so passing time can't turn it back.
    if (vDuration.count() > 0) {
        lMicroseconds += vDuration.count();
    }
}

} // namespace Sim
