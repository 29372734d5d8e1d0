/*
 * Works out how long a degree move may take, and puts its end and the degrees turned into the form
 * the commands report.
 */
#include "support/move_wait.h"

#include <algorithm>
#include <cstdlib>

namespace Cli {
namespace {

// A regulated motor aims at about 10 degrees per second per percent of power.
constexpr long long kDegreesPerSecondPerPower = 10;
constexpr std::chrono::milliseconds kWaitMargin{2000};

} // namespace

Ostrel::MoveWait degreeMoveWait(int vPower, int vDegrees, bool vHold) {
    // Reverse power counts by its size, and at least 1 keeps a power of 0 from dividing by zero.
    const long long lPower = std::max(1, std::abs(vPower));
    Ostrel::MoveWait lWait;
    // 360 degrees at power 75 give 1440000 / 750 = 1920 ms, and 3920 ms with the margin.
    lWait.timeLimit =
        std::chrono::milliseconds(4 * 1000LL * vDegrees / (kDegreesPerSecondPerPower * lPower)) +
        kWaitMargin;
    lWait.holdAtEnd = vHold;
    return lWait;
}

int degreesTurned(std::int32_t vBefore, std::int32_t vAfter) {
    // Widened before subtracting, as two counts far apart could overflow 32 bits.
    return static_cast<int>(std::abs(static_cast<long long>(vAfter) - vBefore));
}

const char* moveEndWord(Ostrel::MoveEnd vEnd) {
    switch (vEnd) {
    case Ostrel::MoveEnd::Done: return "done";
    case Ostrel::MoveEnd::Stalled: return "stalled";
    default: return "too slow";
    }
}

} // namespace Cli
