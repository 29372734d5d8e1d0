#include "devices/motor/target_approach.h"

#include "devices/motor/move_watch.h"
#include "devices/motor/output_request.h"
#include "protocol/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace Ostrel {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

enum Stage { kRampingUp, kRunning, kRamping, kBraked, kAtRest };

// The ramp down's way, as the seconds it would take at the speed it starts from: long enough
// for the speed regulation (which acts every 100 ms) to follow it down, so that the motor is
// slow when the ramp ends.
constexpr double kRampSeconds = 0.15;
constexpr int kRampEndsShort = 2;   // degrees
constexpr int kLeastRampPower = 10; // the firmware's ramp down ends there
// A regulated motor aims at 10 degrees per second per percent of power.
constexpr double kDegreesPerSecondPerPower = 10.0;
// A braked wheel whose count stays put this long is at rest.
constexpr microseconds kRestTime = milliseconds(50);
constexpr microseconds kNoticeMargin = milliseconds(5);
// Coasting, a motor loses most of its speed within 0.1 s; about 0.6 of what it would run at
// its speed is what it runs in that time.
constexpr double kLongestRunOn = 0.1;
constexpr double kRunOnShare = 0.6;
constexpr microseconds kBrakedPoll = milliseconds(10);
// Close enough: the encoder counts whole degrees and a wheel at rest may sit a count either way.
constexpr int kTolerance = 1;
constexpr int kCorrectionRounds = 4;
constexpr int kLeastCorrectionPower = 5;
constexpr int kMostCorrectionPower = 20;
constexpr int kCorrectionPowerPerDegree = 1;
// Slower than this (degrees per second) a wheel is taken as not yet going.
constexpr double kLeastSpeed = 20;
// Long enough for a braking motor to come to rest before it is let go.
constexpr std::chrono::milliseconds kBrakeTime{200};

int signOf(long long vValue) { return vValue < 0 ? -1 : 1; }

} // namespace

TargetApproach::TargetApproach(Comm::SerialCommunication& vCommunication,
                               const ApproachWheel* vWheels, std::size_t vCount,
                               const RotateOptions& vOptions)
    : lCommunication(vCommunication), lCount(std::min(vCount, lWheels.size())), lOptions(vOptions) {
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        lWheels[lIndex].goal = vWheels[lIndex];
        lWheels[lIndex].stage = vWheels[lIndex].runLimit > 0 ? kRampingUp : kRunning;
    }
}

int TargetApproach::rampSpan(int vPower, microseconds vExchangeTime) {
    const int lPower = std::abs(vPower);
    if (lPower <= kLeastRampPower) {
        return 0;
    }
    // What the wheel runs while the end of the running phase is noticed: a poll and the ramp's
    // telegram, each an exchange, and the poll's own spacing.
    const double lNoticed = 1e-6 * static_cast<double>(3 * vExchangeTime.count() + 2000);
    const double lSpeed = kDegreesPerSecondPerPower * lPower;
    return static_cast<int>(std::lround(lSpeed * (kRampSeconds + lNoticed)));
}

int TargetApproach::fittingPower(int vPower, int vDegrees, microseconds vExchangeTime) {
    int lPower = std::abs(vPower);
    while (lPower > kLeastRampPower && 2 * rampSpan(lPower, vExchangeTime) > std::abs(vDegrees)) {
        --lPower;
    }
    return vPower < 0 ? -lPower : lPower;
}

void TargetApproach::run(Comm::SerialCommunication& vCommunication, int vPort, int vPower,
                         int vLimit) {
    const auto lLock = vCommunication.lockExchanges();
    followCount(vCommunication, vPort, vPower);
    OutputRequest::Settings lMove;
    lMove.power = Bytes::low8(vPower);
    lMove.mode = OutputMode::kMotorOn | OutputMode::kBrake | OutputMode::kRegulated;
    lMove.regulation = Regulation::kMotorSpeed;
    lMove.runState = RunState::kRunning;
    lMove.tachoLimit = vLimit;
    OutputRequest::send(vCommunication, vPort, lMove);
}

OutputRequest::Settings TargetApproach::phase(const ApproachWheel& vWheel, std::uint8_t vRunState,
                                              int vLimit) {
    OutputRequest::Settings lSettings;
    lSettings.power = vRunState == RunState::kRampDown ? 0 : Bytes::low8(vWheel.power);
    lSettings.mode = OutputMode::kMotorOn | OutputMode::kBrake | OutputMode::kRegulated;
    lSettings.regulation = vWheel.regulation;
    lSettings.turnRatio = vWheel.turnRatio;
    lSettings.runState = vRunState;
    lSettings.tachoLimit = vLimit;
    return lSettings;
}

void TargetApproach::followCount(Comm::SerialCommunication& vCommunication, int vPort,
                                 int vDirection) {
    OutputRequest::Settings lSettings;
    lSettings.power = Bytes::low8(vDirection < 0 ? -1 : 1);
    lSettings.mode = OutputMode::kMotorOn | OutputMode::kBrake | OutputMode::kRegulated;
    lSettings.regulation = Regulation::kMotorSpeed;
    lSettings.runState = RunState::kRunning;
    OutputRequest::send(vCommunication, vPort, lSettings);
}

ApproachEnd TargetApproach::finish() {
    ApproachEnd lEnd;
    lStart = lCommunication.brickTime();
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        Wheel& lWheel = lWheels[lIndex];
        lWheel.lastMoved = lStart;
    }
    for (int lRound = 0;; ++lRound) {
        if (!runPhases(lEnd)) {
            return lEnd;
        }
        bool lOnTarget = true;
        if (lRound >= kCorrectionRounds) {
            break;
        }
        if (!correct(lOnTarget)) {
            lEnd.end = MoveEnd::Failed;
            return lEnd;
        }
        if (lOnTarget) {
            break;
        }
    }
    if (lEnd.end == MoveEnd::Done && !lOptions.hold) {
        for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
            OutputRequest::send(lCommunication, lWheels[lIndex].goal.port,
                                OutputRequest::Settings{});
        }
    }
    return lEnd;
}

bool TargetApproach::poll(ApproachEnd& vEnd) {
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        Wheel& lWheel = lWheels[lIndex];
        const microseconds lBefore = lCommunication.brickTime();
        const auto lState = OutputRequest::read(lCommunication, lWheel.goal.port);
        const microseconds lNow = lCommunication.brickTime();
        if (!lState) {
            vEnd.end = MoveEnd::Failed;
            return false;
        }
        lExchange = std::max(lExchange, lNow - lBefore);
        if (lState->rotationCount != lWheel.state.rotationCount) {
            lWheel.lastMoved = lNow;
        }
        if (lWheel.polled.count() > 0 && lNow > lWheel.polled) {
            lWheel.speed =
                std::fabs(static_cast<double>(lState->rotationCount) - lWheel.state.rotationCount) /
                (1e-6 * static_cast<double>((lNow - lWheel.polled).count()));
        }
        lWheel.polled = lNow;
        lWheel.state = *lState;
        vEnd.states[lIndex] = *lState;
        // Told at once, while the state is the newest: the next wheel's comes an exchange on.
        if (lOptions.onPoll && !lOptions.onPoll(*lState)) {
            lGaveUp = true;
        }
    }
    return true;
}

bool TargetApproach::runPhases(ApproachEnd& vEnd) {
    for (;;) {
        if (lCommunication.cancelled()) {
            vEnd.end = MoveEnd::Failed;
            stopCancelled();
            return false;
        }
        if (!poll(vEnd)) {
            return false;
        }
        if (lGaveUp) {
            vEnd.end = MoveEnd::Cancelled;
            stopAll(false);
            lCommunication.letTimePass(kBrakeTime);
            stopAll(true);
            return false;
        }
        const microseconds lNow = lCommunication.brickTime();
        // A synchronized pair slows down together: its wheels' ramps go out back to back.
        bool lPairDue = false;
        for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
            const Wheel& lWheel = lWheels[lIndex];
            lPairDue =
                lPairDue ||
                (lWheel.goal.regulation == Regulation::kMotorSync && lWheel.stage == kRunning &&
                 (lWheel.state.runState == RunState::kIdle || rampIsDue(lWheel)));
        }
        bool lAllAtRest = true;
        for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
            Wheel& lWheel = lWheels[lIndex];
            const OutputState& lState = lWheel.state;
            const long long lLeft =
                static_cast<long long>(lWheel.goal.target) - lState.rotationCount;
            switch (lWheel.stage) {
            case kRampingUp:
                lWheel.rampedUp = lState.runState == RunState::kIdle || !lState.isMotorOn();
                break;
            case kRunning:
                if (lState.runState == RunState::kIdle || !lState.isMotorOn() ||
                    rampIsDue(lWheel) ||
                    (lPairDue && lWheel.goal.regulation == Regulation::kMotorSync)) {
                    const bool lPast = lLeft * signOf(lWheel.goal.power) <= 0;
                    if (lWheel.goal.rampSpan > 0 && !lPast) {
                        // Ending the ramp a little short leaves the way it runs on until the
                        // brake holds it.
                        OutputRequest::send(
                            lCommunication, lWheel.goal.port,
                            phase(lWheel.goal, RunState::kRampDown,
                                  std::max(
                                      1, lWheel.goal.rampSpan - kRampEndsShort -
                                             runOn(kDegreesPerSecondPerPower * kLeastRampPower))));
                        lWheel.stage = kRamping;
                    } else {
                        OutputRequest::send(lCommunication, lWheel.goal.port,
                                            OutputRequest::brake());
                        lWheel.stage = kBraked;
                        lWheel.lastMoved = lNow;
                    }
                }
                break;
            case kRamping:
                if (lState.runState != RunState::kRampDown) {
                    OutputRequest::send(lCommunication, lWheel.goal.port, OutputRequest::brake());
                    lWheel.stage = kBraked;
                    lWheel.lastMoved = lNow;
                }
                break;
            case kBraked:
                if (lNow - lWheel.lastMoved >= kRestTime) {
                    lWheel.stage = kAtRest;
                }
                break;
            default: break;
            }
            lAllAtRest = lAllAtRest && lWheel.stage == kAtRest;
        }
        runOnFromRampUp();
        if (lAllAtRest) {
            return true;
        }
        const MoveEnd lOverrun = overrun(lNow);
        if (lOverrun != MoveEnd::Done) {
            vEnd.end = lOverrun;
            stopAll(true);
            return false;
        }
        if (!waitAWhile(nextPollIn())) {
            vEnd.end = MoveEnd::Failed;
            stopCancelled();
            return false;
        }
    }
}

int TargetApproach::runOn(double vSpeed) const {
    // A motor the firmware stops driving coasts on until the brake telegram comes, after a
    // poll and the telegram itself; it slows meanwhile, so about half of that way.
    const double lNoticed = 1e-6 * static_cast<double>((2 * lExchange + kNoticeMargin).count());
    return static_cast<int>(vSpeed * std::min(lNoticed, kLongestRunOn) * kRunOnShare);
}

bool TargetApproach::rampIsDue(const Wheel& vWheel) const {
    // Sent before the running phase ends, the ramp takes over from the running power: sent
    // after, on a slow link, it would find a motor whose power has faded away. Either way its
    // limit counts from the running phase's target, so the ramp ends where it should.
    if (vWheel.goal.rampSpan <= 0 || vWheel.speed <= kLeastSpeed) {
        return false;
    }
    const double lToHandover =
        (static_cast<double>(vWheel.goal.target) -
         signOf(vWheel.goal.power) * vWheel.goal.rampSpan - vWheel.state.rotationCount) *
        signOf(vWheel.goal.power);
    // A poll and a ramp telegram for each wheel (a pair's second wheel hears an exchange
    // later), and the round of polls the next look at the counts waits for: sent only once
    // that look would be too late, a ramp over a slow link found the running phase ended.
    const double lTelegramTakes =
        1e-6 * static_cast<double>(((2 * lCount + 1) * lExchange).count() + kNoticeMargin.count());
    return lToHandover <= vWheel.speed * lTelegramTakes;
}

void TargetApproach::runOnFromRampUp() {
    // A synchronized pair goes on together: the firmware ends a paired wheel's running move
    // when its partner has reached its own limit, as the partner still idle after its ramp up
    // has, so the partner leaves sync mode (coasting, for a millisecond) before either goes on.
    bool lPairReady = true;
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        const Wheel& lWheel = lWheels[lIndex];
        if (lWheel.goal.regulation == Regulation::kMotorSync && lWheel.stage == kRampingUp) {
            lPairReady = lPairReady && lWheel.rampedUp;
        }
    }
    bool lFirstOfPair = true;
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        Wheel& lWheel = lWheels[lIndex];
        if (lWheel.stage != kRampingUp || !lWheel.rampedUp) {
            continue;
        }
        if (lWheel.goal.regulation == Regulation::kMotorSync) {
            if (!lPairReady) {
                continue;
            }
            if (lFirstOfPair) {
                lFirstOfPair = false;
                for (std::size_t lOther = lIndex + 1; lOther < lCount; ++lOther) {
                    OutputRequest::send(lCommunication, lWheels[lOther].goal.port,
                                        OutputRequest::Settings{});
                }
            }
        }
        OutputRequest::send(lCommunication, lWheel.goal.port,
                            phase(lWheel.goal, RunState::kRunning, lWheel.goal.runLimit));
        lWheel.stage = kRunning;
    }
}

MoveEnd TargetApproach::overrun(microseconds vNow) const {
    if (vNow - lStart >= lOptions.timeLimit) {
        return MoveEnd::TimeLimit;
    }
    if (lOptions.stallWindow.count() > 0) {
        for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
            const Wheel& lWheel = lWheels[lIndex];
            const bool lDriven = lWheel.stage != kBraked && lWheel.stage != kAtRest;
            if (lDriven && vNow - lWheel.lastMoved >= lOptions.stallWindow) {
                return MoveEnd::Stalled;
            }
        }
    }
    return MoveEnd::Done;
}

microseconds TargetApproach::nextPollIn() const {
    microseconds lNext = kMovePollPeriod;
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        const Wheel& lWheel = lWheels[lIndex];
        if (lWheel.stage == kBraked) {
            lNext = std::min(lNext, kBrakedPoll);
            continue;
        }
        if (lWheel.stage == kAtRest) {
            continue;
        }
        // Where the phase in hand ends, and how soon the wheel gets there: half that time
        // again, so that the poll that sees the end comes soon after it.
        const int lSpan = lWheel.stage == kRamping   ? 0
                          : lWheel.stage == kRunning ? lWheel.goal.rampSpan
                                                     : lWheel.goal.runLimit + lWheel.goal.rampSpan;
        const double lLeft =
            std::abs(static_cast<double>(lWheel.goal.target) - signOf(lWheel.goal.power) * lSpan -
                     lWheel.state.rotationCount);
        // As fast as it went since the last poll; before it got going, as fast as its power
        // may take it (sooner rather than later).
        const double lSpeed =
            lWheel.speed > kLeastSpeed
                ? lWheel.speed
                : kDegreesPerSecondPerPower *
                      (lWheel.stage == kRamping ? kLeastRampPower : std::abs(lWheel.goal.power));
        const auto lSoon = microseconds(static_cast<long long>(0.5e6 * lLeft / lSpeed));
        lNext = std::min(lNext, lSoon);
    }
    return std::max(microseconds{0}, lNext - lExchange * static_cast<int>(lCount));
}

bool TargetApproach::waitAWhile(microseconds vDuration) {
    if (vDuration.count() <= 0) {
        return !lCommunication.cancelled();
    }
    return lCommunication.letTimePass(vDuration);
}

bool TargetApproach::correct(bool& vOnTarget) {
    vOnTarget = true;
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        Wheel& lWheel = lWheels[lIndex];
        const long long lError =
            static_cast<long long>(lWheel.goal.target) - lWheel.state.rotationCount;
        if (std::llabs(lError) <= kTolerance) {
            continue;
        }
        vOnTarget = false;
        const int lDirection = signOf(lError);
        // Slow enough that the degrees it runs before its end is noticed (a poll, the brake's
        // telegram) are a fraction of the way.
        const double lNoticed = 1e-6 * static_cast<double>((2 * lExchange + kNoticeMargin).count());
        const double lMost = std::min<double>(kCorrectionPowerPerDegree * std::llabs(lError),
                                              static_cast<double>(std::llabs(lError)) /
                                                  (2 * lNoticed * kDegreesPerSecondPerPower));
        const int lPower =
            std::clamp(static_cast<int>(lMost), kLeastCorrectionPower, kMostCorrectionPower);
        const long long lLimit = std::llabs(lError) - runOn(kDegreesPerSecondPerPower * lPower);
        run(lCommunication, lWheel.goal.port, lDirection * lPower,
            static_cast<int>(std::max(1LL, lLimit)));
        lWheel.goal.power = lDirection * lPower;
        lWheel.goal.regulation = Regulation::kMotorSpeed;
        lWheel.goal.turnRatio = 0;
        lWheel.goal.rampSpan = 0;
        lWheel.goal.runLimit = 0;
        lWheel.stage = kRunning;
        lWheel.lastMoved = lCommunication.brickTime();
    }
    return lCommunication.lastOutcome().ok();
}

void TargetApproach::stopCancelled() {
    stopAll(false);
    // Real time: the link's own time passes no more once the move is cancelled.
    std::this_thread::sleep_for(kBrakeTime);
    stopAll(true);
    lCommunication.recordCancelled();
}

void TargetApproach::stopAll(bool vCoast) {
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        OutputRequest::send(lCommunication, lWheels[lIndex].goal.port,
                            vCoast ? OutputRequest::Settings{} : OutputRequest::brake());
    }
}

} // namespace Ostrel
