#pragma once

#include "motor_model.h"

#include <array>

namespace Sim {

/// The firmware's synchronized regulation over the brick's motors: the first two motors in
/// sync mode form a pair. Their turn ratio (the first motor's) splits the speed: a positive
/// ratio slows the second motor (50 stops it, 100 runs it backward at full speed), a negative
/// one the first. Each wheel is pulled towards its partner's progress, so a held wheel holds
/// the other back, and the wheel at full speed reaching its tacho limit ends both.
class MotorSync {
public:
    /// Shapes the motors' next step from their pairing now.
    void before(std::array<MotorModel, 3>& vMotors);
    /// Ends the partner's move once the leading wheel has reached the limit in this step.
    void after(std::array<MotorModel, 3>& vMotors, int vBatteryMillivolts) const;

private:
    int lFirst = -1; // the pair of the step under way, -1 when there is none
    int lSecond = -1;
};

} // namespace Sim
