#include "motor_model.h"

#include "protocol/bytes.h"

#include <algorithm>
#include <cmath>

namespace Sim {
namespace {

constexpr std::uint8_t kMotorOn = 0x01;
constexpr std::uint8_t kBrake = 0x02;
constexpr std::uint8_t kRegulated = 0x04;
constexpr std::uint8_t kRunStateIdle = 0x00;
constexpr std::uint8_t kRegulationSync = 0x02;
constexpr int kBlocked = 100; // percent load that holds the shaft still

constexpr double kFullSpeedAt9V = 1000.0; // degrees per second at 100 %, unloaded
constexpr double kDriveLag = 0.050;       // seconds: the motor's mechanical time constant
constexpr double kBrakeLag = 0.010;       // shorted windings stop it fast
constexpr double kCoastLag = 0.100;       // only friction stops it
constexpr double kStep = 0.001;           // seconds per integration step
constexpr auto kRegulationTick = std::chrono::milliseconds(100);
constexpr double kFadePerStep = 1.0; // percent of power lost per ms past the target

int clampedPower(int vPower) { return std::clamp(vPower, -100, 100); }

int sign(int vValue) { return (vValue > 0) - (vValue < 0); }

// The firmware reports 32-bit counters that wrap.
std::int32_t wrap32(long long vValue) {
    return Ostrel::Bytes::signed32(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(vValue)));
}

} // namespace

void MotorModel::command(const OutputCommand& vCommand, std::chrono::microseconds vNow) {
    const double lGoalBefore = goalSpeed(vNow, kFullSpeedAt9V);
    lCommand = vCommand;
    lReached = false;
    lFadingPower = 0;
    if (vCommand.regulation == kRegulationSync) {
        lSyncFrom = lPosition;
    }

    const int lDirection = sign(clampedPower(vCommand.power));
    if (vCommand.tachoLimit == 0 || lDirection == 0) {
        lHasTarget = false;
    } else {
        // A limit counts from the previous target, so that a run of limited moves does not
        // add up each one's overshoot.
        const long long lBase = lHasTarget ? lTarget : roundedPosition();
        lTarget = lBase + lDirection * static_cast<long long>(vCommand.tachoLimit);
        lHasTarget = true;
    }

    if ((vCommand.mode & kRegulated) != 0 && clampedPower(vCommand.power) != 0) {
        const auto lTicks = vNow / kRegulationTick + 1;
        lRegulatedFrom = lTicks * kRegulationTick;
        lHeldGoal = lGoalBefore;
    } else {
        lRegulatedFrom = vNow;
    }
}

double MotorModel::goalSpeed(std::chrono::microseconds vNow, double vFullSpeed) const {
    if (lReached) {
        return lFadingPower / 100.0 * vFullSpeed;
    }
    const bool lDriven = (lCommand.mode & kMotorOn) != 0 && lCommand.runState != kRunStateIdle;
    const int lPower = clampedPower(lCommand.power);
    if (!lDriven || lPower == 0) {
        return 0;
    }
    // A load takes its share of what the motor can do; regulation makes up for it as long as
    // the speed asked for is still within reach.
    const double lReach = vFullSpeed * (kBlocked - lLoad) / kBlocked;
    if ((lCommand.mode & kRegulated) == 0) {
        return lPower / 100.0 * lReach;
    }
    if (vNow < lRegulatedFrom) {
        return std::clamp(lHeldGoal, -lReach, lReach);
    }
    double lGoal = 10.0 * lPower;
    if (isSynchronized()) {
        lGoal = lGoal * lShare.factor + lShare.correction;
    }
    return std::clamp(lGoal, -lReach, lReach);
}

double MotorModel::lagFor(double vGoal) const {
    if (vGoal != 0) {
        return kDriveLag;
    }
    // Past the target the firmware lets the motor coast, whatever the mode asked for.
    const bool lBraking = !lReached &&
                          (lCommand.mode & (kMotorOn | kBrake)) == (kMotorOn | kBrake) &&
                          lCommand.runState != kRunStateIdle;
    return lBraking ? kBrakeLag : kCoastLag;
}

void MotorModel::step(std::chrono::microseconds vNow, int vBatteryMillivolts) {
    const double lFullSpeed = kFullSpeedAt9V * vBatteryMillivolts / 9000.0;
    const double lGoal = goalSpeed(vNow, lFullSpeed);
    lSpeed += (lGoal - lSpeed) * std::min(1.0, kStep / lagFor(lGoal));
    if ((lGoal == 0 && std::fabs(lSpeed) < 0.5) || lLoad >= kBlocked) {
        lSpeed = 0;
    }
    lPosition += lSpeed * kStep;

    if (lReached) {
        lFadingPower = lFadingPower > 0 ? std::max(0.0, lFadingPower - kFadePerStep)
                                        : std::min(0.0, lFadingPower + kFadePerStep);
        return;
    }
    // In a synchronized pair only the wheel at full speed counts towards the limit.
    const int lDirection = sign(clampedPower(lCommand.power));
    if (lHasTarget && lGoal != 0 && (!isSynchronized() || lShare.leads) &&
        (lPosition - static_cast<double>(lTarget)) * lDirection >= 0) {
        reachTarget(lFullSpeed);
    }
}

void MotorModel::reachTarget(double vFullSpeed) {
    lReached = true;
    lFadingPower = vFullSpeed > 0 ? lSpeed / vFullSpeed * 100.0 : 0.0;
}

void MotorModel::endWithPartner(int vBatteryMillivolts) {
    reachTarget(kFullSpeedAt9V * vBatteryMillivolts / 9000.0);
    // Its own target lay in the power's direction, which a following wheel may never have
    // turned: the next limited move counts from where it stands.
    lHasTarget = false;
}

bool MotorModel::isSynchronized() const {
    return !lReached && lCommand.regulation == kRegulationSync &&
           (lCommand.mode & (kMotorOn | kRegulated)) == (kMotorOn | kRegulated) &&
           lCommand.runState != kRunStateIdle && clampedPower(lCommand.power) != 0;
}

bool MotorModel::isAtRest(std::chrono::microseconds vNow) const {
    return lSpeed == 0 && lFadingPower == 0 && vNow >= lRegulatedFrom &&
           goalSpeed(vNow, kFullSpeedAt9V) == 0;
}

void MotorModel::resetPosition(bool vRelative) {
    if (vRelative) {
        lBlockZero = roundedPosition();
    } else {
        lRotationZero = roundedPosition();
    }
}

void MotorModel::reset(std::chrono::microseconds vNow) {
    command(OutputCommand{}, vNow);
    lTachoZero = roundedPosition();
    lBlockZero = lTachoZero;
    lRotationZero = lTachoZero;
}

std::uint8_t MotorModel::actualRunState() const {
    return lReached ? kRunStateIdle : lCommand.runState;
}

long long MotorModel::roundedPosition() const { return std::llround(lPosition); }

std::int32_t MotorModel::tachoCount() const { return wrap32(roundedPosition() - lTachoZero); }

std::int32_t MotorModel::blockTachoCount() const { return wrap32(roundedPosition() - lBlockZero); }

std::int32_t MotorModel::rotationCount() const { return wrap32(roundedPosition() - lRotationZero); }

} // namespace Sim
