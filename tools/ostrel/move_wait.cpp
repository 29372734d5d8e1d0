/*
 * Follows one motor's degree move by polling its output state until the move ends in one of five
 * ways: done, link failed, stalled, timed out or interrupted. Each successful read updates the
 * degrees turned and reports them before the end conditions are tried. It returns the reason and
 * sends no stop itself.
 */
#include "move_wait.h"

#include "output_state.h"

#include <algorithm>
#include <cstdlib>

namespace Cli {
namespace {

constexpr std::uint8_t kRunStateIdle = 0x00;
// A regulated motor aims at about 10 degrees per second per percent of power.
constexpr long long kDegreesPerSecondPerPower = 10;
constexpr std::chrono::milliseconds kDeadlineMargin{2000};

std::chrono::milliseconds moveDeadline(int vPower, int vDegrees) {
    // The sign only gives the direction, and at least 1 keeps power 0 from dividing by zero.
    const long long lPower = std::max(1, std::abs(vPower));
    // For 360 degrees at power 75 this is 360000 / 750 = 480 ms, so the deadline is 4 * 480 + 2000
    // = 3920 ms.
    const long long lExpectedMs = 1000LL * vDegrees / (kDegreesPerSecondPerPower * lPower);
    return std::chrono::milliseconds(4 * lExpectedMs) + kDeadlineMargin;
}

} // namespace

MoveWaitResult waitForMove(Comm::SerialCommunication& vCommunication, int vPort, int vStartCount,
                           int vPower, int vDegrees, const MoveWaitTiming& vTiming,
                           Interruption& vInterruption, const std::function<void(int)>& vProgress) {
    using Clock = std::chrono::steady_clock;
    const auto lDeadline = Clock::now() + moveDeadline(vPower, vDegrees);
    auto lLastChange = Clock::now();
    std::int32_t lLastCount = vStartCount;
    MoveWaitResult lResult;
    for (;;) {
        OutputState lState;
        if (!readOutputState(vCommunication, vPort, lState)) {
            lResult.end = MoveEnd::LinkFailed;
            return lResult;
        }
        const auto lNow = Clock::now();
        // Widened first, since the difference of two 32-bit counts may not fit in 32 bits.
        lResult.turned =
            static_cast<int>(std::abs(static_cast<long long>(lState.rotationCount) - vStartCount));
        vProgress(lResult.turned);
        // Tested before stall and deadline, so a move found finished on a late poll still counts
        // as done.
        if (lState.runState == kRunStateIdle) {
            lResult.end = MoveEnd::Done;
            return lResult;
        }
        // Movement in either direction restarts the stall clock. A motor that never leaves
        // vStartCount stalls once stallTime has passed since the call.
        if (lState.rotationCount != lLastCount) {
            lLastCount = lState.rotationCount;
            lLastChange = lNow;
        } else if (lNow - lLastChange >= vTiming.stallTime) {
            lResult.end = MoveEnd::Stalled;
            return lResult;
        }
        if (lNow >= lDeadline) {
            lResult.end = MoveEnd::TimedOut;
            return lResult;
        }
        if (!vInterruption.pause(vTiming.pollInterval)) {
            lResult.end = MoveEnd::Interrupted;
            return lResult;
        }
    }
}

} // namespace Cli
