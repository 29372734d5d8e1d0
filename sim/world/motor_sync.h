#pragma once

#include "world/motor_model.h"

#include <array>
#include <chrono>

namespace Sim {

/// The firmware's synchronized regulation over the brick's motors: the first two motors in
/// sync mode (A before B before C) form a pair. It holds the difference of their
/// BlockTachoCounts (first minus second) at an offset that the turn ratio moves every
/// regulation period by 2 x ratio x power / 100 degrees: driving forward, a positive ratio
/// slows the first motor (50 about stops it, 100 runs it backward), a negative one the
/// second; driving backward it is the other way round, so the pair turns the same way either
/// way. A held wheel holds the other back. A motor in sync mode alone is left as it was.
///
/// With a tacho limit and a turn ratio the limit is counted on the motor that is not slowed;
/// when it is reached both go idle and the slowed motor's TachoCount (and tacho target) are
/// set to the other's. Without a turn ratio either motor reaching its limit ends both.
class MotorSync {
public:
    /// SETOUTPUTSTATE for motor `vPort`: a command into sync mode restarts the pair's offset.
    void command(std::array<MotorModel, 3>& vMotors, int vPort, const OutputCommand& vCommand,
                 std::chrono::microseconds vNow);
    /// Gives the pair's motors their drive for the millisecond ending at `vNow`.
    void before(std::array<MotorModel, 3>& vMotors, std::chrono::microseconds vNow,
                int vBatteryMillivolts);
    /// Ends the pair's move once its limit is reached in the step just taken.
    void after(std::array<MotorModel, 3>& vMotors) const;

private:
    double lOffset = 0; // degrees the first motor's block count is to run behind the second's
};

} // namespace Sim
