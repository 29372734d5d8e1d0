#pragma once

#include <chrono>

namespace Comm {

using SteadyClock = std::chrono::steady_clock;

/// Time left until vDeadline in whole milliseconds, rounded up so that a wait never ends just
/// short of its deadline; zero once it has passed.
inline std::chrono::milliseconds timeLeft(SteadyClock::time_point vDeadline) {
    const auto lLeft = std::chrono::ceil<std::chrono::milliseconds>(vDeadline - SteadyClock::now());
    return lLeft.count() > 0 ? lLeft : std::chrono::milliseconds(0);
}

} // namespace Comm
