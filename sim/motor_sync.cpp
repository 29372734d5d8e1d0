#include "motor_sync.h"

#include <algorithm>

namespace Sim {
namespace {

// Degrees per second of correction per degree a wheel is ahead of its partner: a held wheel
// lets the other run on about 25 degrees at power 50 before it stands still too.
constexpr double kSyncGain = 20.0;

} // namespace

void MotorSync::before(std::array<MotorModel, 3>& vMotors) {
    lFirst = -1;
    lSecond = -1;
    for (int lIndex = 0; lIndex < static_cast<int>(vMotors.size()); ++lIndex) {
        MotorModel& lMotor = vMotors[static_cast<std::size_t>(lIndex)];
        lMotor.share(SyncShare{});
        if (!lMotor.isSynchronized()) {
            continue;
        }
        if (lFirst < 0) {
            lFirst = lIndex;
        } else if (lSecond < 0) {
            lSecond = lIndex;
        }
    }
    if (lSecond < 0) {
        return;
    }
    MotorModel& lOne = vMotors[static_cast<std::size_t>(lFirst)];
    MotorModel& lTwo = vMotors[static_cast<std::size_t>(lSecond)];
    const int lRatio = std::clamp(lOne.lastCommand().turnRatio, -100, 100);
    SyncShare lShareOne;
    SyncShare lShareTwo;
    lShareOne.factor = lRatio < 0 ? 1.0 + lRatio / 50.0 : 1.0;
    lShareTwo.factor = lRatio > 0 ? 1.0 - lRatio / 50.0 : 1.0;
    lShareOne.leads = lShareOne.factor == 1.0;
    lShareTwo.leads = lShareTwo.factor == 1.0;
    // A wheel that stands still by the ratio has no progress to compare.
    if (lShareOne.factor != 0 && lShareTwo.factor != 0) {
        const double lAhead =
            lOne.syncProgress() / lShareOne.factor - lTwo.syncProgress() / lShareTwo.factor;
        lShareOne.correction = -kSyncGain * lAhead * lShareOne.factor;
        lShareTwo.correction = kSyncGain * lAhead * lShareTwo.factor;
    }
    lOne.share(lShareOne);
    lTwo.share(lShareTwo);
}

void MotorSync::after(std::array<MotorModel, 3>& vMotors, int vBatteryMillivolts) const {
    if (lSecond < 0) {
        return;
    }
    MotorModel& lOne = vMotors[static_cast<std::size_t>(lFirst)];
    MotorModel& lTwo = vMotors[static_cast<std::size_t>(lSecond)];
    if (lOne.hasReachedTarget() != lTwo.hasReachedTarget()) {
        (lOne.hasReachedTarget() ? lTwo : lOne).endWithPartner(vBatteryMillivolts);
    }
}

} // namespace Sim
