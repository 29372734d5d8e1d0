#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace Ostrel {

/// Bits of an output port's mode byte.
namespace OutputMode {
constexpr std::uint8_t kMotorOn = 0x01;
constexpr std::uint8_t kBrake = 0x02;
constexpr std::uint8_t kRegulated = 0x04;
} // namespace OutputMode

/// An output port's regulation.
namespace Regulation {
constexpr std::uint8_t kIdle = 0x00;
constexpr std::uint8_t kMotorSpeed = 0x01;
constexpr std::uint8_t kMotorSync = 0x02;
} // namespace Regulation

/// An output port's run state.
namespace RunState {
constexpr std::uint8_t kIdle = 0x00;
constexpr std::uint8_t kRampUp = 0x10;
constexpr std::uint8_t kRunning = 0x20;
constexpr std::uint8_t kRampDown = 0x40;
} // namespace RunState

/// Everything the brick reports for one output port (GETOUTPUTSTATE).
///
/// Power, mode, regulation, turn ratio and tacho limit echo the last request sent to the port;
/// the run state is what the port is actually doing (idle once a tacho limit is reached, even
/// though the rest still echoes the move). The three counters are degrees: TachoCount is never
/// reset by a request, BlockTachoCount and RotationCount by RESETMOTORPOSITION.
struct OutputState {
    int port = 0;
    int power = 0; ///< -128 to 127 as echoed; the brick saturates beyond -100 and 100.
    std::uint8_t mode = 0;
    std::uint8_t regulation = 0;
    int turnRatio = 0;
    std::uint8_t runState = 0;
    std::uint32_t tachoLimit = 0; ///< 0: no limit.
    std::int32_t tachoCount = 0;
    std::int32_t blockTachoCount = 0;
    std::int32_t rotationCount = 0;

    bool isMotorOn() const { return (mode & OutputMode::kMotorOn) != 0; }
    bool isBraking() const { return (mode & OutputMode::kBrake) != 0; }
    bool isRegulated() const { return (mode & OutputMode::kRegulated) != 0; }
    /// Whether the brick is driving the motor: switched on, not idle, with power. A motor
    /// braking to hold its position (power 0) is not.
    bool isPowered() const { return isMotorOn() && runState != RunState::kIdle && power != 0; }
};

/// How Motor::waitUntilDone() ended.
enum class MoveEnd {
    Done,      ///< The brick no longer drives the motor (a tacho limit was reached, or it stopped).
    TimeLimit, ///< The time limit passed with the motor still driven.
    Stalled,   ///< The motor was driven but its count stayed the same for the stall window.
    Failed,    ///< The brick could not be asked; the transport's lastOutcome() says why.
    Cancelled, ///< MoveWait::onPoll asked to stop waiting; the motor is left as it is.
};

/// What Motor::waitUntilDone() waits for.
struct MoveWait {
    /// Longest wait, in the link's brickTime() (an in-process virtual brick's own clock).
    std::chrono::milliseconds timeLimit{30000};
    /// A driven motor whose TachoCount stays the same this long is stalled. A regulated start
    /// takes up to one regulation period (100 ms), and at power 1 a motor turns a degree in
    /// about 100 ms, so windows under a few hundred ms mistake slow motors for stalled ones.
    /// Zero turns stall detection off.
    std::chrono::milliseconds stallWindow{1000};
    /// When the move is done, send the brake request so that the motor holds its position
    /// instead of coasting on past its target.
    bool holdAtEnd = false;
    /// Told the state after every poll (to show progress, or to give up on the wait): false
    /// ends the wait at once as Cancelled. Called on the waiting thread; may be empty.
    std::function<bool(const OutputState&)> onPoll;
};

/// The end of a wait and the last state the brick reported (all zero when the very first
/// question Failed).
struct MoveResult {
    MoveEnd end = MoveEnd::Done;
    OutputState state;
};

} // namespace Ostrel
