#pragma once

#include "firmware/brick_state.h"

#include <ostrel/sim/clock.h>

#include <mutex>

namespace Sim {

// Runs `vAction` under the brick's lock once the model has caught up with the clock, so that a
// change of the world takes effect from now on and what happened before it stays as it was.
// The sensors see the change at once.
template <typename Action>
auto atNow(std::mutex& vMutex, const Clock& vClock, BrickState& vState, Action vAction) {
    std::lock_guard<std::mutex> lLock(vMutex);
    const auto lNow = vClock.now();
    advanceTo(vState, lNow);
    auto lResult = vAction(vState, lNow);
    sampleInputs(vState, lNow);
    return lResult;
}

} // namespace Sim
