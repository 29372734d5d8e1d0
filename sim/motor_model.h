#pragma once

#include <chrono>
#include <cstdint>

namespace Sim {

/// The settings SETOUTPUTSTATE carries for one output port.
struct OutputCommand {
    int power = 0; ///< The signed byte as sent.
    std::uint8_t mode = 0;
    std::uint8_t regulation = 0;
    int turnRatio = 0;
    std::uint8_t runState = 0;
    std::uint32_t tachoLimit = 0;
};

/// How a motor's partner in a synchronized pair shapes its drive, worked out before each step.
struct SyncShare {
    /// Share of the regulated speed: 1 for the wheel at full speed, down to -1 (turn ratio
    /// 100 runs the other wheel backward).
    double factor = 1;
    /// Degrees per second added to hold the wheel in step with its partner.
    double correction = 0;
    /// Whether this wheel's tacho limit ends the pair's move (the one at full speed).
    bool leads = true;
};

/// One motor and its encoder: a first-order response to the drive, integrated in 1 ms steps.
///
/// Speed at 100 % is about 1000 degrees per second at 9 V, proportional to power and battery
/// voltage; a regulated motor aims at 10 x power degrees per second from the regulation tick
/// after the command (ticks every 100 ms). A tacho limit moves a target that accumulates over
/// commands; reaching it drops the run state to idle and lets the motor coast out with its
/// power fading 1 % per ms, so it overshoots. A load (percent) takes that share of the speed
/// the motor can reach; at 100 % the shaft is blocked and does not turn at all.
class MotorModel {
public:
    /// Takes a new command at brick time `vNow`.
    void command(const OutputCommand& vCommand, std::chrono::microseconds vNow);
    /// Integrates the motion over one millisecond ending at `vNow`.
    void step(std::chrono::microseconds vNow, int vBatteryMillivolts);
    /// True when stepping from `vNow` on would change nothing (so time may be skipped).
    bool isAtRest(std::chrono::microseconds vNow) const;

    /// RESETMOTORPOSITION: relative resets BlockTachoCount, otherwise RotationCount.
    void resetPosition(bool vRelative);
    /// What starting or stopping a program does: every setting back to 0 (the motor coasts)
    /// and all three counters back to 0.
    void reset(std::chrono::microseconds vNow);

    /// Whether the motor runs in a synchronized pair's regulation now.
    bool isSynchronized() const;
    /// Degrees turned since the last synchronized command.
    double syncProgress() const { return lPosition - lSyncFrom; }
    /// Sets how the partner shapes the next steps (a lone motor has the default share).
    void share(const SyncShare& vShare) { lShare = vShare; }
    /// The partner reached the pair's limit: this motor ends its move as if it had.
    void endWithPartner(int vBatteryMillivolts);
    bool hasReachedTarget() const { return lReached; }

    void setLoad(int vPercent) { lLoad = vPercent; }
    int load() const { return lLoad; }

    const OutputCommand& lastCommand() const { return lCommand; }
    std::uint8_t actualRunState() const;
    std::int32_t tachoCount() const;
    std::int32_t blockTachoCount() const;
    std::int32_t rotationCount() const;
    double position() const { return lPosition; }
    double speed() const { return lSpeed; }

private:
    double goalSpeed(std::chrono::microseconds vNow, double vFullSpeed) const;
    double lagFor(double vGoal) const;
    long long roundedPosition() const;
    void reachTarget(double vFullSpeed);

    OutputCommand lCommand;
    double lPosition = 0;     // degrees since power-on
    long long lTachoZero = 0; // where the last program start or stop left TachoCount at 0
    double lSpeed = 0;        // degrees per second
    bool lHasTarget = false;
    long long lTarget = 0;
    bool lReached = false;
    double lFadingPower = 0; // percent, while coasting out past the target
    std::chrono::microseconds lRegulatedFrom{0};
    double lHeldGoal = 0; // what the motor did before a regulated command's first tick
    long long lBlockZero = 0;
    long long lRotationZero = 0;
    double lSyncFrom = 0; // position at the last synchronized command
    SyncShare lShare;
    int lLoad = 0; // percent
};

} // namespace Sim
