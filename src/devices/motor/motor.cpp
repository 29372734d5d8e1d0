/*
 * Drives the motor on one output port by turning moves and stops into output state commands. The
 * plain moves and stop() meet in sendOutputState() and do not wait for the motor: 1 means the
 * command was handed to the link, -1 that no link is set. waitUntilDone() then polls until such a
 * move ends, while rotate() starts a move and sees it through to its target itself. The port and
 * the link must therefore be set before anything else is called.
 */
#include <ostrel/motor.h>
#include <ostrel/opcodes.h>

#include "devices/motor/move_watch.h"
#include "devices/motor/output_request.h"
#include "devices/motor/target_approach.h"
#include "protocol/bytes.h"
#include "protocol/telegram_layouts.h"

#include <array>
#include <cstdlib>
#include <string>

namespace Ostrel {
namespace {

constexpr std::uint8_t kModeCoast = 0x00;
constexpr int kNoTachoLimit = 0;
// Relative 0 resets RotationCount, the counter getRotationCount() reads. Sent explicitly: the
// brick would otherwise take the byte from whatever an earlier, longer telegram left behind.
constexpr std::uint8_t kResetRotationCount = 0x00;

// Negating the power's byte rather than the int keeps INT_MIN defined.
std::uint8_t backward(int vPower) { return Bytes::low8(-static_cast<int>(Bytes::low8(vPower))); }

} // namespace

Motor::Motor() = default;

int Motor::setPort(int vPort) {
    lPort = vPort;
    return 1;
}

int Motor::setCommunication(std::shared_ptr<Comm::SerialCommunication> vCommunication) {
    lCommunication = std::move(vCommunication);
    return 1;
}

int Motor::moveForward(int vPower) { return run(Bytes::low8(vPower), kNoTachoLimit); }

// A vDegrees of 0 equals kNoTachoLimit, so it starts a move without a limit.
int Motor::moveForwardDegrees(int vPower, int vDegrees) {
    return run(Bytes::low8(vPower), vDegrees);
}

// The direction lies in the sign of the power byte: 75 is sent as the low byte of -75, which is
// 181.
int Motor::moveBackward(int vPower) { return run(backward(vPower), kNoTachoLimit); }

int Motor::moveBackwardDegrees(int vPower, int vDegrees) { return run(backward(vPower), vDegrees); }

int Motor::stop() {
    if (lBrake) {
        const OutputRequest::Settings lBrakeRequest = OutputRequest::brake();
        return sendOutputState(lBrakeRequest.power, lBrakeRequest.mode, lBrakeRequest.regulation,
                               lBrakeRequest.runState, lBrakeRequest.tachoLimit);
    }
    return sendOutputState(0, kModeCoast, Regulation::kIdle, RunState::kIdle, kNoTachoLimit);
}

// Takes effect at once: besides storing the choice for later stops, it sends a stop, so calling it
// during a move ends that move.
int Motor::setBrake(bool vBrake) {
    lBrake = vBrake;
    return stop();
}

int Motor::getRotationCount() {
    if (!lCommunication) {
        return -1;
    }
    const std::array<std::uint8_t, 2> lBody{Op::kGetOutputState, Bytes::low8(lPort)};
    auto lReply = Bytes::preparedReply<Op::kGetOutputStateReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return Layout::GetOutputState::kRotationCount.get(lReply.data());
}

int Motor::resetRotationCount() {
    if (!lCommunication) {
        return -1;
    }
    const std::array<std::uint8_t, 3> lBody{Op::kResetMotorPosition, Bytes::low8(lPort),
                                            kResetRotationCount};
    // No reply is taken, so the 1 returned below does not show that the brick has reset the count.
    lCommunication->sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
    return 1;
}

std::optional<OutputState> Motor::getOutputState() {
    if (!lCommunication) {
        return std::nullopt;
    }
    return OutputRequest::read(*lCommunication, lPort);
}

// A failed read also gives false, so false alone does not prove that the motor is at rest.
bool Motor::isMoving() {
    const auto lState = getOutputState();
    return lState && lState->isPowered();
}

MoveResult Motor::waitUntilDone(const MoveWait& vWait) {
    if (!lCommunication) {
        return MoveResult{MoveEnd::Failed, OutputState{}};
    }
    const MoveResult lResult = watchMove(*lCommunication, lPort, vWait);
    // Only a move that ended by itself is held; a stall, a time limit or a refusal from onPoll
    // sends no brake here. The brake goes out directly and leaves lBrake as it was, so a later
    // stop() still follows setBrake().
    if (lResult.end == MoveEnd::Done && vWait.holdAtEnd) {
        OutputRequest::send(*lCommunication, lPort, OutputRequest::brake());
    }
    stopWhenCancelled(*lCommunication, lResult, {lPort});
    return lResult;
}

// The sign of vDegrees gives the direction, so vPower is a plain strength from 1 to 100. The move
// runs in two stages: a limited run that stops short of the target, then an approach that finishes
// it.
RotateResult Motor::rotate(int vDegrees, int vPower, const RotateOptions& vOptions) {
    RotateResult lResult;
    lResult.asked = vDegrees;
    if (!lCommunication) {
        lResult.end = MoveEnd::Failed;
        return lResult;
    }
    if (vPower < 1 || vPower > 100) {
        lCommunication->refuse("power " + std::to_string(vPower) + " is outside 1 to 100");
        lResult.end = MoveEnd::Failed;
        return lResult;
    }
    // The brick's time is taken on both sides of the read to learn what one exchange costs; the
    // power and the ramp are fitted to that.
    const auto lBefore = lCommunication->brickTime();
    const auto lStart = OutputRequest::read(*lCommunication, lPort);
    if (!lStart) {
        lResult.end = MoveEnd::Failed;
        return lResult;
    }
    lResult.state = *lStart;
    // Nothing to turn: the result carries the state just read, and no command is sent to the
    // motor.
    if (vDegrees == 0) {
        return lResult;
    }
    const auto lExchange = lCommunication->brickTime() - lBefore;
    const int lDirection = vDegrees < 0 ? -1 : 1;
    ApproachWheel lWheel;
    lWheel.port = lPort;
    // The target is an absolute count, not a distance: from 200, a turn of -90 aims at 110 with
    // negative power.
    lWheel.target = lStart->rotationCount + vDegrees;
    lWheel.power = lDirection * TargetApproach::fittingPower(vPower, vDegrees, lExchange);
    lWheel.rampSpan = TargetApproach::rampSpan(lWheel.power, lExchange);
    // The limit is a distance without a sign, less the ramp: with 360 degrees and a ramp span of
    // 60, this run is limited to 300, and finish() works towards the full target.
    TargetApproach::run(*lCommunication, lPort, lWheel.power, std::abs(vDegrees) - lWheel.rampSpan);
    const ApproachEnd lEnd = TargetApproach(*lCommunication, &lWheel, 1, vOptions).finish();
    lResult.end = lEnd.end;
    // After a failure the end state is used only if it names this port. Otherwise the reading from
    // the start stays, and turned comes out as 0.
    if (lEnd.end != MoveEnd::Failed || lEnd.states[0].port == lPort) {
        lResult.state = lEnd.states[0];
    }
    // The subtraction is done in long long because the difference of two int counts can overflow
    // an int, which is undefined.
    lResult.turned = static_cast<int>(static_cast<long long>(lResult.state.rotationCount) -
                                      lStart->rotationCount);
    return lResult;
}

int Motor::run(std::uint8_t vPower, int vDegrees) {
    return sendOutputState(vPower, OutputMode::kMotorOn | OutputMode::kRegulated,
                           Regulation::kMotorSpeed, RunState::kRunning, vDegrees);
}

int Motor::sendOutputState(std::uint8_t vPower, std::uint8_t vMode, std::uint8_t vRegulation,
                           std::uint8_t vRunState, int vTachoLimit) {
    if (!lCommunication) {
        return -1;
    }
    OutputRequest::Settings lSettings;
    lSettings.power = vPower;
    lSettings.mode = vMode;
    lSettings.regulation = vRegulation;
    lSettings.runState = vRunState;
    lSettings.tachoLimit = vTachoLimit;
    OutputRequest::send(*lCommunication, lPort, lSettings);
    return 1;
}

} // namespace Ostrel
