#include "world/motor_model.h"

#include <ostrel/output_state.h>

#include "protocol/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Sim {
namespace {

using Ostrel::OutputMode::kBrake;
using Ostrel::OutputMode::kMotorOn;
using Ostrel::OutputMode::kRegulated;
// Bits of the regulation byte.
constexpr std::uint8_t kSpeedRegulation = Ostrel::Regulation::kMotorSpeed;
constexpr std::uint8_t kSyncRegulation = Ostrel::Regulation::kMotorSync;

using Ostrel::RunState::kIdle;
using Ostrel::RunState::kRampDown;
using Ostrel::RunState::kRampUp;
using Ostrel::RunState::kRunning;
constexpr std::uint8_t kHold = 0x60; // the driver's own: stop where it stands, then run on

constexpr int kBlocked = 100;       // percent load that holds the shaft still
constexpr int kMinMovingPower = 10; // where a ramp starts, and the least it ramps down to
constexpr int kRampNudgeMs = 100;   // an unregulated ramp up that does not move gets +1 this often

constexpr double kDriveLag = 0.050; // seconds: the motor's mechanical time constant
constexpr double kBrakeLag = 0.010; // shorted windings stop it fast
constexpr double kCoastLag = 0.100; // only friction stops it
constexpr double kBreakaway = 0.02; // share of full power a shaft at rest needs to start
constexpr double kStep = 0.001;     // seconds per integration step
constexpr auto kRegulationTick = std::chrono::milliseconds(100);
constexpr double kFadePerStep = 1.0; // percent of power lost per ms while idle

int sign(long long vValue) { return (vValue > 0) - (vValue < 0); }

int towardZero(int vValue) { return vValue - sign(vValue); }

// The firmware reports 32-bit counters that wrap.
std::int32_t wrap32(long long vValue) {
    return Ostrel::Bytes::signed32(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(vValue)));
}

double fullSpeed(int vBatteryMillivolts) { return kFullSpeedAt9V * vBatteryMillivolts / 9000.0; }

} // namespace

void MotorModel::command(const OutputCommand& vCommand, std::chrono::microseconds vNow) {
    // The regulation counts its period afresh when a move starts from rest.
    const bool lFromRest = lTarget == 0;
    lCommand = vCommand;
    const int lPower = std::clamp(vCommand.power, -100, 100); // beyond +-100 it saturates
    const bool lOn = (vCommand.mode & kMotorOn) != 0;
    if (lOn) {
        startRun(lPower, vCommand.turnRatio, vCommand.runState);
        const bool lRegulated = (vCommand.mode & kRegulated) != 0;
        lSpeedRegulated = lRegulated && (vCommand.regulation & kSpeedRegulation) != 0;
        lSync = lRegulated && (vCommand.regulation & kSyncRegulation) != 0;
    } else {
        // Without MOTORON the driver is told to idle, whatever run state came with it.
        startRun(0, 0, kIdle);
    }
    addTachoLimit(vCommand.tachoLimit);
    if (lFromRest) {
        lRegulatedFrom = vNow + kRegulationTick;
    }
}

void MotorModel::startRun(int vPower, int vTurn, std::uint8_t vRunState) {
    // Sent again unchanged, a run goes on as it was (a ramp does not start over).
    if (vRunState != kIdle && vPower == lSetPower && vRunState == lRunState && vTurn == lTurn) {
        return;
    }
    std::uint8_t lState = vRunState;
    bool lNewRamp = false;
    switch (vRunState) {
    case kIdle:
        lSpeedRegulated = false;
        lSync = false;
        lFadingPower = powerNow();
        break;
    case kRampUp:
        // A ramp up only goes further out than the power already set; otherwise it runs.
        lNewRamp = lSetPower == 0 || (vPower > 0 ? vPower > lSetPower : vPower < lSetPower);
        break;
    case kRunning:
    case kHold:
        lSetPower = vRunState == kHold ? 0 : vPower;
        lTarget = lSetPower;
        lTurn = vRunState == kHold ? lTurn : vTurn;
        lState = kRunning;
        break;
    case kRampDown:
        // Likewise a ramp down only goes further in.
        lNewRamp = lTarget >= 0 ? vPower < lSetPower : vPower > lSetPower;
        break;
    default:
        // A run state the driver does not know: reported, and the motor goes on as it was.
        break;
    }
    if (vRunState == kRampUp || vRunState == kRampDown) {
        if (lNewRamp) {
            lSetPower = vPower;
            lTurn = vTurn;
            lRampStep = 0;
            lRampStart = count();
            lRampIdle = 0;
        } else {
            lState = kRunning;
        }
    }
    lRunState = lState;
}

void MotorModel::addTachoLimit(std::uint32_t vLimit) {
    if (vLimit == 0) {
        lRunForever = true;
        return;
    }
    lRunForever = false;
    // The target moves from the previous one, so that a run of limited moves does not add up
    // each one's overshoot; towards the power set, or with none the power the motor has now.
    const int lDirection = lSetPower != 0 ? sign(lSetPower) : (lTarget > 0 ? 1 : -1);
    lToRun += lDirection * static_cast<long long>(vLimit);
}

// The power the shaft's speed stands for, where an idle motor's fading starts; none with a
// flat battery.
double MotorModel::powerNow() const { return lFullSpeed > 0 ? lSpeed / lFullSpeed * 100.0 : 0.0; }

bool MotorModel::isDriven() const { return lRunState != kIdle; }

void MotorModel::step(std::chrono::microseconds vNow, int vBatteryMillivolts) {
    lFullSpeed = fullSpeed(vBatteryMillivolts);
    switch (lRunState) {
    case kIdle:
        lFadingPower = lFadingPower > 0 ? std::max(0.0, lFadingPower - kFadePerStep)
                                        : std::min(0.0, lFadingPower + kFadePerStep);
        lTarget = towardZero(lTarget);
        lSetPower = towardZero(lSetPower);
        break;
    case kRampUp: rampUp(lSpeedRegulated); break;
    case kRampDown: rampDown(lSpeedRegulated); break;
    case kRunning: checkLimit(); break;
    default: break;
    }

    const double lNewGoal = goalSpeed(vNow, lFullSpeed);
    // Static friction holds a shaft that is driven with next to no power (the regulation
    // pushes through it).
    const bool lHeld = !lSpeedRegulated && std::fabs(lNewGoal) < kBreakaway * lFullSpeed;
    if (lLoad >= kBlocked || (lSpeed == 0 && lHeld)) {
        lSpeed = 0;
    } else {
        lSpeed += (lNewGoal - lSpeed) * std::min(1.0, kStep / lagFor(lNewGoal));
        if ((lNewGoal == 0 || lHeld) && std::fabs(lSpeed) < 0.5) {
            lSpeed = 0;
        }
    }
    lPosition += lSpeed * kStep;
    lGoal = lNewGoal;
    lPaired = false;
}

void MotorModel::checkLimit() {
    if (lRunForever) {
        // The target follows a motor that runs on, so that a limit sent next counts from here.
        if (lTarget != 0) {
            lToRun = count();
        }
        return;
    }
    if (lSync) {
        return; // a pair's limit is the pair's regulation's
    }
    if ((lSetPower > 0 && count() >= lToRun) || (lSetPower < 0 && count() <= lToRun)) {
        endMove();
        // The regulation stops with the move, and the driver puts out the power the move was
        // set to, whatever the regulation had made of it, to fade from there.
        lFadingPower = lTarget;
        lSpeedRegulated = false;
    }
}

// The power climbs from kMinMovingPower to the power set, one step per so many degrees, so
// that it arrives at the tacho target; there the motor goes idle.
void MotorModel::rampUp(bool vRegulated) {
    const int lDirection = lSetPower > 0 ? 1 : -1;
    if (lTarget == 0) {
        lTarget = lDirection * kMinMovingPower;
    } else {
        if (lRampStep == 0) {
            lRampStep =
                std::llabs(lToRun - lRampStart) / std::max(1, std::abs(lSetPower - lTarget));
            lRampMark = count();
        }
        if ((count() - lRampMark) * lDirection > lRampStep) {
            lTarget += lDirection;
            lRampMark = count();
            lRampIdle = 0;
        } else if (!vRegulated && ++lRampIdle > kRampNudgeMs) {
            lRampIdle = 0;
            lTarget += lDirection;
        }
    }
    if ((count() - lToRun) * lDirection >= 0) {
        lTarget = lSetPower;
        endMove();
    }
    if (std::abs(lTarget) > std::abs(lSetPower)) {
        lTarget = lSetPower;
    }
}

// The power falls from where it is to the power set (to kMinMovingPower on the way to 0) over
// the degrees to the tacho target; there the motor goes idle.
void MotorModel::rampDown(bool vRegulated) {
    const int lDirection = lTarget > 0 ? 1 : -1;
    if (lRampStep == 0) {
        int lSpan = std::abs(lTarget - lSetPower);
        if (lSetPower == 0 && std::abs(lTarget) > kMinMovingPower) {
            lSpan -= kMinMovingPower;
        }
        lRampStep = std::llabs(lToRun - count()) / std::max(1, lSpan);
        lRampMark = count();
    }
    if ((count() - lRampMark) * lDirection > lRampStep) {
        lTarget -= lDirection;
        if (lTarget * lDirection < kMinMovingPower) {
            lTarget = lDirection * kMinMovingPower;
        }
        lRampMark = count();
        lRampIdle = 0;
    } else if (!vRegulated && ++lRampIdle > 30 * lRampStep) {
        // Too slow to get there: a little more power.
        lRampIdle = static_cast<int>(20 * lRampStep);
        lTarget += lDirection;
    }
    if (lSync && lTurn != 0) {
        return; // a turning pair's limit is the pair's regulation's
    }
    if ((count() - lToRun) * lDirection >= 0) {
        if (lSetPower == 0) {
            endRampDown();
        } else {
            endMove();
            lSpeedRegulated = false;
            lSync = false;
        }
    }
}

double MotorModel::goalSpeed(std::chrono::microseconds vNow, double vFullSpeed) const {
    if (lRunState == kIdle) {
        return lFadingPower / 100.0 * vFullSpeed;
    }
    // A load takes its share of what the motor can do; regulation makes up for it as long as
    // the speed asked for is still within reach.
    const double lShare = static_cast<double>(kBlocked - lLoad) / kBlocked;
    const double lReach = vFullSpeed * lShare;
    if (lSpeedRegulated) {
        // Until the regulation's first tick the motor keeps what it had.
        return isRegulating(vNow) ? std::clamp(10.0 * lTarget, -lReach, lReach) : lGoal;
    }
    if (lSync) {
        // Without a partner (or before the first tick) the regulation leaves the motor be.
        return lPaired && isRegulating(vNow)
                   ? std::clamp(lPairGoal, -vFullSpeed, vFullSpeed) * lShare
                   : lGoal;
    }
    return lTarget / 100.0 * lReach;
}

double MotorModel::lagFor(double vGoal) const {
    if (vGoal != 0) {
        return kDriveLag;
    }
    // An idle motor coasts, whatever the mode asked for.
    const bool lBraking =
        lRunState != kIdle && (lCommand.mode & (kMotorOn | kBrake)) == (kMotorOn | kBrake);
    return lBraking ? kBrakeLag : kCoastLag;
}

bool MotorModel::isAtRest(std::chrono::microseconds vNow) const {
    if (lSpeed != 0 || lFadingPower != 0 || lGoal != 0 || lTarget != 0 || lSetPower != 0 ||
        lRunState == kRampUp || lRunState == kRampDown) {
        return false;
    }
    // A regulated motor at rest may still get its first tick.
    return isRegulating(vNow) || !(lSpeedRegulated || lSync);
}

void MotorModel::endMove() {
    lRunState = kIdle;
    lFadingPower = powerNow();
}

void MotorModel::endRampDown() {
    lRunState = kIdle;
    lSetPower = 0;
    lTarget = 0;
    lFadingPower = 0;
    lSpeedRegulated = false;
    lSync = false;
}

void MotorModel::takeCountFrom(const MotorModel& vOther) {
    lTachoZero = roundedPosition() - vOther.count();
    lToRun = vOther.lToRun;
}

void MotorModel::resetPosition(bool vRelative) {
    if (vRelative) {
        lBlockZero = roundedPosition();
    } else {
        lRotationZero = roundedPosition();
    }
}

void MotorModel::resetTachoCount() {
    lTachoZero = roundedPosition();
    lToRun = 0;
    // A motor that ran without a limit now has one, here: it ends its move.
    lRunForever = false;
}

void MotorModel::reset(std::chrono::microseconds vNow) {
    command(OutputCommand{}, vNow);
    lTachoZero = roundedPosition();
    lBlockZero = lTachoZero;
    lRotationZero = lTachoZero;
    lToRun = 0;
}

long long MotorModel::roundedPosition() const { return std::llround(lPosition); }

long long MotorModel::count() const { return roundedPosition() - lTachoZero; }

std::int32_t MotorModel::tachoCount() const { return wrap32(count()); }

std::int32_t MotorModel::blockTachoCount() const { return wrap32(roundedPosition() - lBlockZero); }

std::int32_t MotorModel::rotationCount() const { return wrap32(roundedPosition() - lRotationZero); }

} // namespace Sim
