/*
 * Turns motor calls into direct commands for one output port, sent over a shared
 * SerialCommunication. Moving and stopping both end in sendOutputState(), which builds the
 * complete body, so each call states power, mode, regulation and limit afresh. Calls that need the
 * communication return -1 while none is set. Otherwise the commands return 1 once handed over,
 * without looking at how the exchange ended.
 */
#include <ostrel/motor.h>

#include "../link/bytes.h"
#include "../link/opcodes.h"

#include <array>

namespace Ostrel {
namespace {

constexpr std::uint8_t kModeCoast = 0x00;
constexpr std::uint8_t kModeMotorOn = 0x01;
constexpr std::uint8_t kModeBrake = 0x02;
constexpr std::uint8_t kModeRegulated = 0x04;
constexpr std::uint8_t kRegulationIdle = 0x00;
constexpr std::uint8_t kRegulationMotorSpeed = 0x01;
constexpr std::uint8_t kRunStateIdle = 0x00;
constexpr std::uint8_t kRunStateRunning = 0x20;
constexpr std::uint8_t kNoTurnRatio = 0x00;
constexpr int kNoTachoLimit = 0;
// Relative 0 resets RotationCount, the counter getRotationCount() reads. Sent explicitly: the
// brick would otherwise take the byte from whatever an earlier, longer telegram left behind.
constexpr std::uint8_t kResetRotationCount = 0x00;

constexpr std::size_t kRotationCountOffset = 20;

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

// A vDegrees of 0 equals kNoTachoLimit, so it sends the same command as moveForward().
int Motor::moveForwardDegrees(int vPower, int vDegrees) {
    return run(Bytes::low8(vPower), vDegrees);
}

// Power 75 (0x4B) goes out as 0xB5, which is -75. A power of -100 (0x9C) becomes 0x64, so it
// drives forward at 100.
int Motor::moveBackward(int vPower) { return run(backward(vPower), kNoTachoLimit); }

int Motor::moveBackwardDegrees(int vPower, int vDegrees) { return run(backward(vPower), vDegrees); }

int Motor::stop() {
    // Braking keeps the motor on and regulated at power 0, so it holds against being turned;
    // coasting switches all of that off.
    if (lBrake) {
        return sendOutputState(0, kModeMotorOn | kModeBrake | kModeRegulated, kRegulationMotorSpeed,
                               kRunStateRunning, kNoTachoLimit);
    }
    return sendOutputState(0, kModeCoast, kRegulationIdle, kRunStateIdle, kNoTachoLimit);
}

// Sends a stop at once, so changing the setting halts a running motor. The choice is kept even
// when the stop returns -1.
int Motor::setBrake(bool vBrake) {
    lBrake = vBrake;
    return stop();
}

int Motor::getRotationCount() {
    if (!lCommunication) {
        return -1;
    }
    const std::array<std::uint8_t, 2> lBody{Op::kGetOutputState, Bytes::low8(lPort)};
    // The 0x01 fill shows through when no reply arrives: the count then reads 0x01010101, which is
    // 16843009.
    auto lReply = Bytes::preparedReply<Op::kGetOutputStateReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return Bytes::s32(&lReply[kRotationCountOffset]);
}

int Motor::resetRotationCount() {
    if (!lCommunication) {
        return -1;
    }
    const std::array<std::uint8_t, 3> lBody{Op::kResetMotorPosition, Bytes::low8(lPort),
                                            kResetRotationCount};
    lCommunication->sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
    return 1;
}

int Motor::run(std::uint8_t vPower, int vDegrees) {
    return sendOutputState(vPower, kModeMotorOn | kModeRegulated, kRegulationMotorSpeed,
                           kRunStateRunning, vDegrees);
}

int Motor::sendOutputState(std::uint8_t vPower, std::uint8_t vMode, std::uint8_t vRegulation,
                           std::uint8_t vRunState, int vTachoLimit) {
    if (!lCommunication) {
        return -1;
    }
    std::array<std::uint8_t, 11> lBody{Op::kSetOutputState, Bytes::low8(lPort), vPower,   vMode,
                                       vRegulation,         kNoTurnRatio,       vRunState};
    // The seven bytes above fill indexes 0 to 6 and the limit takes 7 to 10, low byte first: 360
    // is written as 68 01 00 00.
    Bytes::putS32(&lBody[7], vTachoLimit);
    lCommunication->sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
    return 1;
}

} // namespace Ostrel
