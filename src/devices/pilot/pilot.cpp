/*
 * Drives a two-wheeled robot by distance, angle or arc and keeps its pose from the wheels'
 * rotation counts. The start methods turn millimetres into wheel degrees and pass them to start(),
 * which sends each wheel's first phase and stores its goal; waitUntilDone() then hands the goals
 * to TargetApproach, which finishes the move. lPending says how many goals wait, and drive() and
 * stop() clear it. Counts reach the pose through track(), which adds the step since the counts it
 * last saw, so polls, reads and new moves can follow each other without losing way.
 */
#include <ostrel/block.h>
#include <ostrel/pilot.h>

#include "devices/motor/output_request.h"
#include "devices/motor/target_approach.h"
#include "devices/pilot/odometry.h"
#include "protocol/bytes.h"
#include <ostrel/opcodes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace Ostrel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kOutputCount = 3;
// A regulated wheel aims at 10 degrees per second per percent of power.
constexpr double kDegreesPerSecondPerPower = 10.0;
// Degrees per second at power 100, that is 1000; maxSpeed() turns it into millimetres per second.
constexpr double kFastestWheel = 100 * kDegreesPerSecondPerPower;
constexpr std::uint8_t kResetBlockTachoCount = 0x01;

bool isOutputPort(int vPort) { return vPort >= 0 && vPort < kOutputCount; }

// Writes a value for a message without its trailing zeros: std::to_string gives 2.500000, which
// becomes 2.5, and 100.000000 becomes 100. The decimal point stops the search, so zeros before it
// stay.
std::string number(double vValue) {
    std::string lText = std::to_string(vValue);
    lText.erase(lText.find_last_not_of('0') + 1);
    if (!lText.empty() && lText.back() == '.') {
        lText.pop_back();
    }
    return lText;
}

// Degrees from one count to the next, across the end of the 32-bit counter if need be.
double wrappedStep(std::int32_t vFrom, std::int32_t vTo) {
    // Unsigned subtraction wraps where a signed one would overflow: from 2147483647 to -2147483648
    // the difference is 1. The result is right as long as the wheel turned less than 2^31 degrees
    // between the two counts.
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(vTo) -
                                                         static_cast<std::uint32_t>(vFrom)));
}

// Keeps the sign and rounds to whole percents: 504 degrees per second gives 50. Below 5 degrees
// per second the result is 0, which start() raises to 1 and drive() answers with a brake.
int powerFor(double vDegreesPerSecond) {
    return static_cast<int>(std::lround(vDegreesPerSecond / kDegreesPerSecondPerPower));
}

void resetBlockCount(Comm::SerialCommunication& vCommunication, int vPort) {
    const std::uint8_t lBody[3] = {Op::kResetMotorPosition, Bytes::low8(vPort),
                                   kResetBlockTachoCount};
    vCommunication.sendDirectCommand(0, lBody, 3, nullptr, 0);
}

// tachoLimit stays 0, so the motor runs on until another request replaces this one.
OutputRequest::Settings runningWithoutLimit(int vPower, std::uint8_t vRegulation) {
    OutputRequest::Settings lSettings;
    lSettings.power = Bytes::low8(vPower);
    lSettings.mode = OutputMode::kMotorOn | OutputMode::kBrake | OutputMode::kRegulated;
    lSettings.regulation = vRegulation;
    lSettings.runState = RunState::kRunning;
    return lSettings;
}

} // namespace

std::optional<Pilot> Pilot::create(const Block& vBlock, int vLeftPort, int vRightPort,
                                   const PilotGeometry& vGeometry) {
    auto lCommunication = vBlock.getCommunication();
    if (!lCommunication) {
        return std::nullopt;
    }
    if (!isOutputPort(vLeftPort) || !isOutputPort(vRightPort) || vLeftPort == vRightPort) {
        lCommunication->refuse("a pilot's wheels are on two different output ports 0 to 2 (A to "
                               "C), not " +
                               std::to_string(vLeftPort) + " and " + std::to_string(vRightPort));
        return std::nullopt;
    }
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Both
    // values are divisors later on and must not be 0.
    if (!(vGeometry.wheelDiameterMm > 0 && vGeometry.wheelDiameterMm < 1e6 &&
          vGeometry.trackWidthMm > 0 && vGeometry.trackWidthMm < 1e6)) {
        lCommunication->refuse("a pilot needs a wheel diameter and a track width above 0 mm, not " +
                               number(vGeometry.wheelDiameterMm) + " and " +
                               number(vGeometry.trackWidthMm));
        return std::nullopt;
    }
    return Pilot(std::move(lCommunication), vLeftPort, vRightPort, vGeometry);
}

// Members are initialised in the order the class declares them, so lGeometry has to come before
// lSpeed, as maxSpeed() reads it, and lSpeed before lTurnSpeed. With 56 mm wheels and a 112 mm
// track the defaults are about 244 mm/s and 250 degrees per second, half of what the wheels can
// do.
Pilot::Pilot(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vLeftPort,
             int vRightPort, const PilotGeometry& vGeometry)
    : lCommunication(std::move(vCommunication)), lLeftPort(vLeftPort), lRightPort(vRightPort),
      lGeometry(vGeometry), lSpeed(maxSpeed() / 2),
      lTurnSpeed(lSpeed / (vGeometry.trackWidthMm / 2) * 180.0 / kPi) {}

double Pilot::maxSpeed() const { return kFastestWheel * kPi * lGeometry.wheelDiameterMm / 360.0; }

// Serves for distances, speeds and accelerations alike, as only the millimetres are converted, and
// it keeps the sign. With 56 mm wheels, 175.93 mm is one turn of 360 degrees.
double Pilot::degreesFor(double vMm) const {
    return vMm * 360.0 / (kPi * lGeometry.wheelDiameterMm);
}

// Gives back vBad, so a caller can test and report in one condition. The text is built by the
// caller even when nothing is refused.
bool Pilot::refuse(bool vBad, const std::string& vWhy) {
    if (vBad) {
        lCommunication->refuse(vWhy);
    }
    return vBad;
}

int Pilot::setSpeed(double vMmPerSecond) {
    if (!lCommunication) {
        return -1;
    }
    // The message rounds the limit down, so the figure it names is never above the one tested: 488
    // for a limit of 488.69. The new speed is only stored, and the next startTravel() or
    // startArc() reads it.
    if (refuse(!(vMmPerSecond > 0 && vMmPerSecond <= maxSpeed()),
               "a pilot's speed is above 0 and at most " + number(std::floor(maxSpeed())) +
                   " mm/s with these wheels, not " + number(vMmPerSecond))) {
        return -1;
    }
    lSpeed = vMmPerSecond;
    return 1;
}

int Pilot::setTurnSpeed(double vDegreesPerSecond) {
    if (!lCommunication) {
        return -1;
    }
    // Turning in place, a wheel runs on a circle of half the track: 488.69 mm/s over 56 mm is 8.73
    // radians, or 500 degrees, per second.
    const double lMost = maxSpeed() / (lGeometry.trackWidthMm / 2) * 180.0 / kPi;
    if (refuse(!(vDegreesPerSecond > 0 && vDegreesPerSecond <= lMost),
               "a pilot's turn speed is above 0 and at most " + number(std::floor(lMost)) +
                   " degrees per second with this geometry, not " + number(vDegreesPerSecond))) {
        return -1;
    }
    lTurnSpeed = vDegreesPerSecond;
    return 1;
}

int Pilot::setAcceleration(double vMmPerSecondSquared) {
    if (!lCommunication) {
        return -1;
    }
    if (refuse(!(vMmPerSecondSquared >= 0 && vMmPerSecondSquared < 1e9),
               "a pilot's acceleration is 0 (none) or above, in mm/s², not " +
                   number(vMmPerSecondSquared))) {
        return -1;
    }
    // At 0, start() plans no ramp up and takes the ramp down from TargetApproach::rampSpan()
    // alone.
    lAcceleration = vMmPerSecondSquared;
    return 1;
}

int Pilot::startTravel(double vMm) {
    if (!lCommunication) {
        return -1;
    }
    // The finite check has to come before llround(), whose result for NaN or infinity is
    // unspecified.
    if (refuse(!std::isfinite(vMm) || std::fabs(vMm) > 1e7,
               "travel " + number(vMm) + " mm is not a distance to drive")) {
        return -1;
    }
    const long long lDegrees = std::llround(degreesFor(vMm));
    return start(lDegrees, lDegrees, degreesFor(lSpeed), true);
}

int Pilot::startRotate(double vDegrees) {
    if (!lCommunication) {
        return -1;
    }
    if (refuse(!std::isfinite(vDegrees) || std::fabs(vDegrees) > 1e6,
               "rotate " + number(vDegrees) + " degrees is not a turn to make")) {
        return -1;
    }
    // In place each wheel runs an arc of half the track about the middle.
    const double lWheelMm = vDegrees * kPi / 180.0 * lGeometry.trackWidthMm / 2;
    const double lWheelSpeed = lTurnSpeed * kPi / 180.0 * lGeometry.trackWidthMm / 2;
    // Rounded once and then negated, so both wheels get exactly the same way in opposite
    // directions. For 90 degrees on a 112 mm track, each 56 mm wheel runs 87.96 mm, which is 180
    // degrees: left forward, right backward.
    const long long lDegrees = std::llround(degreesFor(lWheelMm));
    return start(lDegrees, -lDegrees, degreesFor(lWheelSpeed), false);
}

int Pilot::startArc(double vRadiusMm, double vDegrees) {
    if (!lCommunication) {
        return -1;
    }
    if (refuse(!std::isfinite(vRadiusMm) || !std::isfinite(vDegrees) ||
                   std::fabs(vRadiusMm) > 1e7 || std::fabs(vDegrees) > 1e6,
               "arc " + number(vRadiusMm) + " mm, " + number(vDegrees) +
                   " degrees is not an arc to drive")) {
        return -1;
    }
    // Along the circle the middle runs radius x angle; turning right the left wheel runs half
    // the track's share more, the right one as much less.
    const double lTurn = vDegrees * kPi / 180.0;
    // Taking the angle without its sign leaves the radius to decide between forward and backward,
    // and the angle only which way the heading turns. Radius 200 mm, 90 degrees and a 112 mm track
    // give 402.12 mm left and 226.19 mm right, or 823 and 463 degrees of a 56 mm wheel.
    const double lMiddle = vRadiusMm * std::fabs(lTurn);
    const double lLeftMm = lMiddle + lGeometry.trackWidthMm / 2 * lTurn;
    const double lRightMm = lMiddle - lGeometry.trackWidthMm / 2 * lTurn;
    return start(std::llround(degreesFor(lLeftMm)), std::llround(degreesFor(lRightMm)),
                 degreesFor(lSpeed), false);
}

// Reads the counts, plans up to three phases for each wheel (ramp up, running, ramp down) and
// sends the first. vFastestSpeed, in wheel degrees per second, belongs to the wheel with the
// longer way.
int Pilot::start(long long vLeftDegrees, long long vRightDegrees, double vFastestSpeed,
                 bool vSynchronized) {
    // Goals of an earlier move are dropped first, so they cannot be waited for even if the reads
    // below fail.
    lPending = 0;
    const auto lBefore = lCommunication->brickTime();
    std::int32_t lLeft = 0;
    std::int32_t lRight = 0;
    if (!readCounts(lLeft, lRight)) {
        return -1;
    }
    // readCounts() makes two exchanges, so half its time is one exchange. The ramp lengths below
    // are planned with it.
    const auto lExchange = (lCommunication->brickTime() - lBefore) / 2;
    lLeftFrom = lLeft;
    lRightFrom = lRight;
    const long long lMost = std::max(std::llabs(vLeftDegrees), std::llabs(vRightDegrees));
    // No goal is pending here, so waitUntilDone() will just read the pose. It also keeps lMost
    // from being 0 where it divides below.
    if (lMost == 0) {
        return 1;
    }
    const int lFastest = std::clamp(powerFor(vFastestSpeed), 1, 100);
    const double lAccelerationDegrees = degreesFor(lAcceleration);
    const auto lLock = lCommunication->lockExchanges();
    if (vSynchronized) {
        // The firmware keeps the pair in step by the difference of their block counts: from
        // zero the move starts in step.
        resetBlockCount(*lCommunication, lLeftPort);
        resetBlockCount(*lCommunication, lRightPort);
    }
    const std::array<std::pair<int, long long>, 2> lWays{
        {{lLeftPort, vLeftDegrees}, {lRightPort, vRightDegrees}}};
    std::array<ApproachWheel, 2> lWheels{};
    std::array<int, 2> lFirstLimits{};
    for (const auto& [lPort, lDegrees] : lWays) {
        if (lDegrees == 0) {
            // A wheel with no way of its own (the inner wheel of some arcs) holds still.
            OutputRequest::send(*lCommunication, lPort, OutputRequest::brake());
            continue;
        }
        const int lDirection = lDegrees < 0 ? -1 : 1;
        const long long lWay = std::llabs(lDegrees);
        // Power in proportion to the way lets both wheels arrive at about the same time. With ways
        // of 823 and 463 degrees and a fastest power of 50, the shorter one gets 28.
        const int lShare = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(lFastest) * lWay / lMost)));
        const int lPower = std::abs(TargetApproach::fittingPower(
            lShare, static_cast<int>(std::min<long long>(lWay, 1 << 30)), lExchange));
        double lRampUp = 0;
        double lRampDown = TargetApproach::rampSpan(lPower, lExchange);
        if (lAccelerationDegrees > 0) {
            // Over the way an even acceleration takes to reach the wheel's speed, and at least
            // as long to slow down again.
            const double lSpeed = lPower * kDegreesPerSecondPerPower;
            // Speed squared over twice the acceleration: at power 50 a wheel aims at 500 degrees
            // per second, which takes 250 degrees to reach at 500 degrees per second squared.
            lRampUp = lSpeed * lSpeed / (2 * lAccelerationDegrees);
            lRampDown = std::max(lRampDown, lRampUp);
        }
        // Both ramps shrink by the same factor until at least 1 degree is left to run, because a
        // tacho limit of 0 would mean no limit. A way of 301 with two ramps of 250 is scaled by
        // 300/500 to 150 each, leaving 1.
        if (lRampUp + lRampDown > static_cast<double>(lWay - 1)) {
            const double lShrink = static_cast<double>(lWay - 1) / (lRampUp + lRampDown);
            lRampUp *= lShrink;
            lRampDown *= lShrink;
        }
        // Slots go only to wheels that have a way, so slot 0 can hold the right wheel. From here
        // on the port, not the index, tells the side.
        const auto lSlot = static_cast<std::size_t>(lPending++);
        ApproachWheel& lWheel = lWheels[lSlot];
        lWheel.port = lPort;
        lWheel.target = Bytes::signed32(static_cast<std::uint32_t>(
            (lPort == lLeftPort ? lLeft : lRight) + static_cast<long long>(lDegrees)));
        lWheel.power = lDirection * lPower;
        lWheel.regulation = vSynchronized ? Regulation::kMotorSync : Regulation::kMotorSpeed;
        lWheel.rampSpan = static_cast<int>(lRampDown);
        const int lRampUpDegrees = static_cast<int>(lRampUp);
        const int lRunning = static_cast<int>(lWay) - lRampUpDegrees - lWheel.rampSpan;
        // Its target follows its count, and it leaves sync mode, which would otherwise hold the
        // first wheel's new move against the other's old, reached target.
        TargetApproach::followCount(*lCommunication, lPort, lDirection);
        // Left at 0, runLimit tells both the sending loop below and TargetApproach that the move
        // begins with its running phase.
        if (lRampUpDegrees > 0) {
            lWheel.runLimit = lRunning;
        }
        lFirstLimits[lSlot] = lRampUpDegrees > 0 ? lRampUpDegrees : lRunning;
    }
    // Both wheels' first phase back to back, so that they set off together.
    for (int lIndex = 0; lIndex < lPending; ++lIndex) {
        const ApproachWheel& lWheel = lWheels[static_cast<std::size_t>(lIndex)];
        OutputRequest::send(
            *lCommunication, lWheel.port,
            TargetApproach::phase(lWheel,
                                  lWheel.runLimit > 0 ? RunState::kRampUp : RunState::kRunning,
                                  lFirstLimits[static_cast<std::size_t>(lIndex)]));
    }
    for (int lIndex = 0; lIndex < lPending; ++lIndex) {
        const ApproachWheel& lWheel = lWheels[static_cast<std::size_t>(lIndex)];
        // The goals outlive this call so that waitUntilDone() can pick the move up later; lPending
        // says how many entries count.
        lGoals[static_cast<std::size_t>(lIndex)] =
            Goal{lWheel.port,       lWheel.target,   lWheel.power,
                 lWheel.regulation, lWheel.rampSpan, lWheel.runLimit};
    }
    return lCommunication->lastOutcome().ok() ? 1 : -1;
}

PilotMove Pilot::waitUntilDone(const RotateOptions& vOptions) {
    PilotMove lMove;
    if (!lCommunication) {
        lMove.end = MoveEnd::Failed;
        return lMove;
    }
    // Without a pending move there is nothing to watch: the pose is brought up to date, and only a
    // failed read makes this a failure.
    if (lPending == 0) {
        lMove.end = getPose() ? MoveEnd::Done : MoveEnd::Failed;
        lMove.pose = lPose;
        return lMove;
    }
    std::array<ApproachWheel, 2> lWheels{};
    for (int lIndex = 0; lIndex < lPending; ++lIndex) {
        const Goal& lGoal = lGoals[static_cast<std::size_t>(lIndex)];
        ApproachWheel& lWheel = lWheels[static_cast<std::size_t>(lIndex)];
        lWheel.port = lGoal.port;
        lWheel.target = lGoal.target;
        lWheel.power = lGoal.power;
        lWheel.regulation = lGoal.regulation;
        lWheel.rampSpan = lGoal.rampSpan;
        lWheel.runLimit = lGoal.runLimit;
    }
    const std::size_t lCount = static_cast<std::size_t>(lPending);
    // Cleared before the approach runs, so each started move is waited for once and a second call
    // only reports the pose.
    lPending = 0;
    // Each poll tells every wheel of the move in turn: the pose moves once all have been told,
    // both wheels together (a wheel with no way of its own stands where it was). Over a slow
    // link the first wheel's count is an exchange older than the second's: it is taken on at
    // its speed to the second's time, or the two would seem to turn against each other.
    struct Sample {
        std::int32_t count = 0;
        std::chrono::microseconds at{0};
        double perMicrosecond = 0;
    };
    // Both samples begin at the counts the pose was last tracked to. A wheel without a goal is
    // never polled, so its count stays and its rate remains 0.
    Sample lLeft{lLeftCount, lCommunication->brickTime(), 0};
    Sample lRight{lRightCount, lLeft.at, 0};
    // TargetApproach polls in slot order, so the last slot's state completes a round.
    const int lLastPort = lWheels[lCount - 1].port;
    RotateOptions lOptions = vOptions;
    // Replaces the caller's callback in a local copy of the options, which must live until
    // finish() returns since TargetApproach keeps a reference to it. The caller's own callback is
    // called at the end, and its false ends the move.
    lOptions.onPoll = [&](const OutputState& vState) {
        Sample& lSample = vState.port == lLeftPort ? lLeft : lRight;
        const auto lNow = lCommunication->brickTime();
        // If the clock has not advanced, the earlier rate is kept rather than dividing by 0.
        if (lNow > lSample.at) {
            lSample.perMicrosecond = wrappedStep(lSample.count, vState.rotationCount) /
                                     static_cast<double>((lNow - lSample.at).count());
        }
        lSample.count = vState.rotationCount;
        lSample.at = lNow;
        if (vState.port == lLastPort) {
            // In fractions of a degree: rounded, the wheel read first would lag (or lead) the
            // other by the same part of a degree at every poll of a steady run, a turn the
            // robot never made that bends the odometry's straight line.
            const auto lTakenOn = [&lNow](const Sample& vSample) {
                // A left wheel running at 0.0005 degrees per microsecond and polled 4000
                // microseconds before the right one is taken 2 degrees further. The wheel just
                // polled gets 0.
                return vSample.perMicrosecond * static_cast<double>((lNow - vSample.at).count());
            };
            track(lLeft.count, lRight.count, lTakenOn(lLeft), lTakenOn(lRight));
        }
        return !vOptions.onPoll || vOptions.onPoll(vState);
    };
    const ApproachEnd lEnd =
        TargetApproach(*lCommunication, lWheels.data(), lCount, lOptions).finish();
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        if (lEnd.states[lIndex].port == lWheels[lIndex].port) {
            (lWheels[lIndex].port == lLeftPort ? lLeft : lRight).count =
                lEnd.states[lIndex].rotationCount;
        }
    }
    // Closes the move on the counts alone, with no degrees taken on. It has to come before the
    // results below, which read the pose and the counts it stores.
    track(lLeft.count, lRight.count);
    const double lMmPerDegree = kPi * lGeometry.wheelDiameterMm / 360.0;
    lMove.end = lEnd.end;
    lMove.pose = lPose;
    // Way from the counts start() noted, negative for a wheel that ran backward. Widening to 64
    // bits keeps the subtraction from overflowing.
    lMove.leftMm =
        static_cast<double>(static_cast<long long>(lLeftCount) - lLeftFrom) * lMmPerDegree;
    lMove.rightMm =
        static_cast<double>(static_cast<long long>(lRightCount) - lRightFrom) * lMmPerDegree;
    return lMove;
}

PilotMove Pilot::travel(double vMm, const RotateOptions& vOptions) {
    // A start that did not succeed is not waited for; the pose returned is the last one tracked.
    if (startTravel(vMm) != 1) {
        return PilotMove{MoveEnd::Failed, lPose, 0, 0};
    }
    return waitUntilDone(vOptions);
}

PilotMove Pilot::rotate(double vDegrees, const RotateOptions& vOptions) {
    if (startRotate(vDegrees) != 1) {
        return PilotMove{MoveEnd::Failed, lPose, 0, 0};
    }
    return waitUntilDone(vOptions);
}

PilotMove Pilot::arc(double vRadiusMm, double vDegrees, const RotateOptions& vOptions) {
    if (startArc(vRadiusMm, vDegrees) != 1) {
        return PilotMove{MoveEnd::Failed, lPose, 0, 0};
    }
    return waitUntilDone(vOptions);
}

int Pilot::drive(double vMmPerSecond, double vDegreesPerSecond) {
    if (!lCommunication) {
        return -1;
    }
    const double lTurn = vDegreesPerSecond * kPi / 180.0 * lGeometry.trackWidthMm / 2;
    const double lLeft = vMmPerSecond + lTurn;
    const double lRight = vMmPerSecond - lTurn;
    // The small allowance lets through a wheel speed equal to maxSpeed() that rounding has put
    // just above it.
    if (refuse(!std::isfinite(lLeft) || !std::isfinite(lRight) ||
                   std::max(std::fabs(lLeft), std::fabs(lRight)) > maxSpeed() + 1e-9,
               "driving " + number(vMmPerSecond) + " mm/s turning " + number(vDegreesPerSecond) +
                   " degrees per second needs a wheel faster than " +
                   number(std::floor(maxSpeed())) + " mm/s")) {
        return -1;
    }
    // Comes after the check, so a refused call leaves a started move's goals in place.
    lPending = 0;
    std::int32_t lLeftNow = 0;
    std::int32_t lRightNow = 0;
    if (!readCounts(lLeftNow, lRightNow)) {
        return -1;
    }
    // For 200 mm/s and 45 degrees per second, with 56 mm wheels on a 112 mm track, the wheels need
    // about 499 and 319 degrees per second: powers 50 and 32.
    const int lLeftPower = powerFor(degreesFor(lLeft));
    const int lRightPower = powerFor(degreesFor(lRight));
    const auto lLock = lCommunication->lockExchanges();
    // Going straight, both wheels have the same power and can be kept in step by the firmware.
    // Their block counts are zeroed first, so that an old difference is not steered out. A power
    // rounded to 0 goes to the other branch, which brakes.
    if (vDegreesPerSecond == 0 && lLeftPower != 0) {
        resetBlockCount(*lCommunication, lLeftPort);
        resetBlockCount(*lCommunication, lRightPort);
        TargetApproach::followCount(*lCommunication, lLeftPort, lLeftPower);
        TargetApproach::followCount(*lCommunication, lRightPort, lRightPower);
        for (const int lPort : {lLeftPort, lRightPort}) {
            OutputRequest::send(*lCommunication, lPort,
                                runningWithoutLimit(lLeftPower, Regulation::kMotorSync));
        }
    } else {
        for (const auto& [lPort, lPower] : {std::pair<int, int>{lLeftPort, lLeftPower},
                                            std::pair<int, int>{lRightPort, lRightPower}}) {
            OutputRequest::send(*lCommunication, lPort,
                                lPower == 0 ? OutputRequest::brake()
                                            : runningWithoutLimit(lPower, Regulation::kMotorSpeed));
        }
    }
    return lCommunication->lastOutcome().ok() ? 1 : -1;
}

int Pilot::stop(bool vBrake) {
    if (!lCommunication) {
        return -1;
    }
    // No counts are read here. The way the wheels still run reaches the pose at the next read,
    // which steps from the last counts taken.
    lPending = 0;
    for (const int lPort : {lLeftPort, lRightPort}) {
        OutputRequest::send(*lCommunication, lPort,
                            vBrake ? OutputRequest::brake() : OutputRequest::Settings{});
    }
    return 1;
}

std::optional<Pose> Pilot::getPose() {
    std::int32_t lLeft = 0;
    std::int32_t lRight = 0;
    // The counts themselves are not needed: readCounts() moves lPose on as it reads them.
    if (!lCommunication || !readCounts(lLeft, lRight)) {
        return std::nullopt;
    }
    return lPose;
}

int Pilot::setPose(const Pose& vPose) {
    std::int32_t lLeft = 0;
    std::int32_t lRight = 0;
    // Reading first books the way run so far on the old pose. Otherwise those degrees would be
    // added to the new one at the next read.
    if (!lCommunication || !readCounts(lLeft, lRight)) {
        return -1;
    }
    lPose = vPose;
    return 1;
}

bool Pilot::readCounts(std::int32_t& vLeft, std::int32_t& vRight) {
    const auto lLeft = OutputRequest::read(*lCommunication, lLeftPort);
    if (!lLeft) {
        return false;
    }
    // Both reads must succeed before track() is called, so a failure on the second wheel leaves
    // the pose, the stored counts and the output arguments as they were.
    const auto lRight = OutputRequest::read(*lCommunication, lRightPort);
    if (!lRight) {
        return false;
    }
    track(lLeft->rotationCount, lRight->rotationCount);
    vLeft = lLeft->rotationCount;
    vRight = lRight->rotationCount;
    return true;
}

void Pilot::track(std::int32_t vLeft, std::int32_t vRight, double vLeftAhead, double vRightAhead) {
    if (!lCounted) {
        // The first counts only say where the wheels count from.
        lCounted = true;
    } else {
        // The degrees taken on last time are subtracted again, so estimates never add up. From
        // count 100 with 2 ahead to count 110 with 1.5 ahead, the step is 10 + 1.5 - 2 = 9.5
        // degrees.
        advancePose(lPose, lGeometry, wrappedStep(lLeftCount, vLeft) + vLeftAhead - lLeftAhead,
                    wrappedStep(lRightCount, vRight) + vRightAhead - lRightAhead);
    }
    lLeftCount = vLeft;
    lRightCount = vRight;
    lLeftAhead = vLeftAhead;
    lRightAhead = vRightAhead;
}

} // namespace Ostrel
