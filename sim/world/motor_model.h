#pragma once

#include <chrono>
#include <cstdint>

namespace Sim {

/// Degrees per second at 100 % and 9 V, unloaded; proportional to the battery's voltage.
constexpr double kFullSpeedAt9V = 1000.0;

/// The settings SETOUTPUTSTATE carries for one output port.
struct OutputCommand {
    int power = 0; ///< The signed byte as sent.
    std::uint8_t mode = 0;
    std::uint8_t regulation = 0;
    int turnRatio = 0;
    std::uint8_t runState = 0;
    std::uint32_t tachoLimit = 0;
};

/// One motor as the firmware's output driver runs it, and its encoder.
///
/// The driver keeps its own run state, a power it aims at (the target, which ramps move step
/// by step) and a tacho target that accumulates over commands. Reaching the target drops the
/// run state to idle; an idle motor coasts, whatever the mode, with its power fading 1 % per
/// ms, so it overshoots. A motor without MOTORON is idle whatever run state it was sent.
///
/// The shaft: speed at 100 % is about 1000 degrees per second at 9 V, proportional to power and
/// battery voltage, with a first-order response. The speed regulation is taken as ideal: from
/// the regulation tick after a start from rest (ticks every 100 ms) the motor turns 10 x power
/// degrees per second. A synchronized pair's regulation is MotorSync's; a motor in sync mode
/// without a partner keeps the drive it had. A load (percent) takes that share of the speed the
/// motor can reach; at 100 % the shaft is blocked and does not turn at all.
class MotorModel {
public:
    /// Takes a new command at brick time `vNow`.
    void command(const OutputCommand& vCommand, std::chrono::microseconds vNow);
    /// Runs the driver for the millisecond ending at `vNow` and integrates the motion over it.
    void step(std::chrono::microseconds vNow, int vBatteryMillivolts);
    /// True when stepping from `vNow` on would change nothing (so time may be skipped).
    bool isAtRest(std::chrono::microseconds vNow) const;

    /// RESETMOTORPOSITION: relative resets BlockTachoCount, otherwise RotationCount.
    void resetPosition(bool vRelative);
    /// The reset-count update: TachoCount reads 0 and the tacho target is here, so a motor
    /// running without a limit ends its move; BlockTachoCount and RotationCount keep counting.
    void resetTachoCount();
    /// What starting or stopping a program does: every setting back to 0 (the motor coasts),
    /// TachoCount, BlockTachoCount and RotationCount read 0, and the next tacho limit counts
    /// from here.
    void reset(std::chrono::microseconds vNow);

    // The driver's side that a synchronized pair's regulation reads and steers.

    /// Whether the driver runs this motor in sync mode (it stays so once idle at a limit).
    bool isInSyncMode() const { return lSync; }
    /// Running or ramping: the driver drives it.
    bool isDriven() const;
    /// Past the first regulation tick of its move.
    bool isRegulating(std::chrono::microseconds vNow) const { return vNow >= lRegulatedFrom; }
    int targetPower() const { return lTarget; }
    int setPower() const { return lSetPower; }
    int turnRatio() const { return lTurn; }
    bool hasTachoLimit() const { return !lRunForever; }
    long long tachoTarget() const { return lToRun; }
    long long count() const;
    /// Drive for the next step, in degrees per second before any load, from the pair.
    void driveAt(double vSpeed) {
        lPairGoal = vSpeed;
        lPaired = true;
    }
    /// The pair's limit was reached: idle, coasting out.
    void endMove();
    /// The pair's limit was reached in a ramp down: idle with no power left.
    void endRampDown();
    /// Takes the partner's TachoCount and tacho target, as the firmware does at a pair's limit.
    void takeCountFrom(const MotorModel& vOther);

    void setLoad(int vPercent) { lLoad = vPercent; }
    int load() const { return lLoad; }

    const OutputCommand& lastCommand() const { return lCommand; }
    std::uint8_t actualRunState() const { return lRunState; }
    std::int32_t tachoCount() const;
    std::int32_t blockTachoCount() const;
    std::int32_t rotationCount() const;
    double position() const { return lPosition; }
    double speed() const { return lSpeed; }

private:
    void startRun(int vPower, int vTurn, std::uint8_t vRunState);
    void addTachoLimit(std::uint32_t vLimit);
    void rampUp(bool vRegulated);
    void rampDown(bool vRegulated);
    void checkLimit();
    double powerNow() const;
    double goalSpeed(std::chrono::microseconds vNow, double vFullSpeed) const;
    double lagFor(double vGoal) const;
    long long roundedPosition() const;

    OutputCommand lCommand;
    std::uint8_t lRunState = 0;
    bool lSpeedRegulated = false;
    bool lSync = false;
    int lSetPower = 0; // the power the move aims at
    int lTarget = 0;   // the power the driver gives now (a ramp moves it)
    int lTurn = 0;
    bool lRunForever = true;
    long long lToRun = 0; // tacho target, in TachoCount's frame
    // A ramp: the count where it started and where the power last changed, the degrees
    // between changes (0 until worked out), and ms without a change.
    long long lRampStart = 0;
    long long lRampMark = 0;
    long long lRampStep = 0;
    int lRampIdle = 0;

    double lPosition = 0;               // degrees since power-on
    double lSpeed = 0;                  // degrees per second
    double lGoal = 0;                   // what the shaft was last driven towards
    double lFadingPower = 0;            // percent, while idle
    double lFullSpeed = kFullSpeedAt9V; // degrees per second at 100 %, as of the last step
    double lPairGoal = 0;               // from the synchronized regulation, for this step
    bool lPaired = false;               // whether lPairGoal was given for this step
    std::chrono::microseconds lRegulatedFrom{0};
    long long lTachoZero = 0;
    long long lBlockZero = 0;
    long long lRotationZero = 0;
    int lLoad = 0; // percent
};

} // namespace Sim
