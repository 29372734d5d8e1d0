#include "world/motor_sync.h"

#include <ostrel/output_state.h>

#include <algorithm>
#include <cstdlib>

namespace Sim {
namespace {

using Ostrel::RunState::kRampDown;
using Ostrel::RunState::kRunning;
constexpr double kTicksPerMs = 0.01; // the regulation runs every 100 ms
// Degrees per second of correction per degree the pair is off its offset: a held wheel lets
// the other run on about 25 degrees at power 50 before it stands still too.
constexpr double kSyncGain = 20.0;
constexpr double kMostOff = 500; // degrees: the firmware bounds the error it corrects

// The first motor in sync mode other than `vMotor`, or -1: its partner.
int partnerOf(const std::array<MotorModel, 3>& vMotors, int vMotor) {
    for (int lIndex = 0; lIndex < static_cast<int>(vMotors.size()); ++lIndex) {
        if (lIndex != vMotor && vMotors[static_cast<std::size_t>(lIndex)].isInSyncMode()) {
            return lIndex;
        }
    }
    return -1;
}

// Degrees per regulation period by which the offset grows: the ratio's share of the power,
// twice, taken from the motor the firmware takes it from (integer arithmetic, as there).
int offsetPerTick(const MotorModel& vFirst, const MotorModel& vSecond) {
    const int lRatio = vFirst.turnRatio();
    if (lRatio == 0) {
        return 0;
    }
    const bool lForward = vFirst.targetPower() >= 0;
    const MotorModel& lFrom = (lRatio > 0) == lForward ? vSecond : vFirst;
    const int lPower = lForward ? lFrom.targetPower() : -lFrom.targetPower();
    return 2 * (lFrom.turnRatio() * lPower / 100);
}

bool reached(const MotorModel& vMotor, bool vForward) {
    return vForward ? vMotor.count() >= vMotor.tachoTarget()
                    : vMotor.count() <= vMotor.tachoTarget();
}

} // namespace

void MotorSync::command(std::array<MotorModel, 3>& vMotors, int vPort,
                        const OutputCommand& vCommand, std::chrono::microseconds vNow) {
    MotorModel& lMotor = vMotors[static_cast<std::size_t>(vPort)];
    lMotor.command(vCommand, vNow);
    if (lMotor.isInSyncMode() && lMotor.actualRunState() != kRampDown) {
        lOffset = 0;
    }
}

void MotorSync::before(std::array<MotorModel, 3>& vMotors, std::chrono::microseconds vNow,
                       int vBatteryMillivolts) {
    const int lFirst = partnerOf(vMotors, -1);
    const int lSecond = lFirst < 0 ? -1 : partnerOf(vMotors, lFirst);
    if (lFirst < 0 || lSecond < 0) {
        return; // no pair
    }
    MotorModel& lOne = vMotors[static_cast<std::size_t>(lFirst)];
    MotorModel& lTwo = vMotors[static_cast<std::size_t>(lSecond)];
    const int lPerTick = offsetPerTick(lOne, lTwo);
    if (lOne.isRegulating(vNow)) {
        lOffset += lPerTick * kTicksPerMs;
    }
    const double lOff =
        std::clamp(static_cast<double>(lOne.blockTachoCount()) - lTwo.blockTachoCount() + lOffset,
                   -kMostOff, kMostOff);
    // The correction keeps the offset growing as the ratio asks and pulls the pair back onto it.
    const double lCorrection = kSyncGain * lOff + lPerTick * kTicksPerMs * 1000.0;
    const double lFullSpeed = kFullSpeedAt9V * vBatteryMillivolts / 9000.0;
    double lGoalOne = lOne.targetPower() / 100.0 * lFullSpeed - lCorrection;
    double lGoalTwo = lTwo.targetPower() / 100.0 * lFullSpeed + lCorrection;
    if (lOne.turnRatio() != 0) {
        // Turning, neither motor is driven beyond its own power.
        const double lMostOne = std::abs(lOne.targetPower()) / 100.0 * lFullSpeed;
        const double lMostTwo = std::abs(lTwo.targetPower()) / 100.0 * lFullSpeed;
        lGoalOne = std::clamp(lGoalOne, -lMostOne, lMostOne);
        lGoalTwo = std::clamp(lGoalTwo, -lMostTwo, lMostTwo);
    }
    lOne.driveAt(lGoalOne);
    lTwo.driveAt(lGoalTwo);
}

void MotorSync::after(std::array<MotorModel, 3>& vMotors) const {
    for (int lIndex = 0; lIndex < static_cast<int>(vMotors.size()); ++lIndex) {
        MotorModel& lMotor = vMotors[static_cast<std::size_t>(lIndex)];
        const bool lRunning = lMotor.actualRunState() == kRunning && lMotor.hasTachoLimit();
        const bool lRampingDown = lMotor.actualRunState() == kRampDown && lMotor.turnRatio() != 0;
        const int lPartner = partnerOf(vMotors, lIndex);
        if (!lMotor.isInSyncMode() || !(lRunning || lRampingDown) || lPartner < 0) {
            continue;
        }
        MotorModel& lOther = vMotors[static_cast<std::size_t>(lPartner)];
        const int lRatio = lMotor.turnRatio();
        bool lDone = false;
        if (lRatio == 0) {
            const int lPower = lMotor.setPower();
            lDone = lPower != 0 && (reached(lMotor, lPower > 0) || reached(lOther, lPower > 0));
        } else {
            // The motor the ratio does not slow counts; the slowed one takes its count.
            const bool lForward = (lRatio > 0 ? lOther : lMotor).targetPower() >= 0;
            const bool lOtherLeads = (lRatio > 0) == lForward;
            MotorModel& lLeader = lOtherLeads ? lOther : lMotor;
            MotorModel& lFollower = lOtherLeads ? lMotor : lOther;
            lDone = reached(lLeader, lForward);
            if (lDone) {
                lFollower.takeCountFrom(lLeader);
            }
        }
        if (!lDone) {
            continue;
        }
        for (MotorModel* lEach : {&lMotor, &lOther}) {
            if (lRampingDown) {
                lEach->endRampDown();
            } else {
                lEach->endMove();
            }
        }
    }
}

} // namespace Sim
