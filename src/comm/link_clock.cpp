/*
 * Supplies Link's time and pause from the steady clock and a thread sleep, so a change of the
 * system time does not disturb measured intervals.
 */
#include "link_clock.h"

#include <ostrel/link.h>

#include <thread>

namespace Comm {

std::chrono::microseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void sleepFor(std::chrono::microseconds vDuration) {
    // Zero and negative durations return at once.
    if (vDuration.count() > 0) {
        std::this_thread::sleep_for(vDuration);
    }
}

std::chrono::microseconds Link::now() const { return steadyNow(); }

void Link::pause(std::chrono::microseconds vDuration) { sleepFor(vDuration); }

} // namespace Comm
