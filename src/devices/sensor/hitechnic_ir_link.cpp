#include <ostrel/hitechnic_ir_link.h>

#include <array>
#include <chrono>

namespace Ostrel {
namespace {

// The transmit buffer: the coded message, then its length in bytes, the mode (Power
// Functions) and the byte that starts the transmission.
constexpr std::uint8_t kBuffer = 0x42;
constexpr std::size_t kCoded = 11;
constexpr std::uint8_t kPowerFunctions = 0x02;
constexpr std::uint8_t kStart = 0x01;

// The message's second nibble: combo direct mode, and single output PWM mode with the output
// in its lowest bit.
constexpr std::uint8_t kComboDirect = 0x1;
constexpr std::uint8_t kSingleOutputPwm = 0x4;
constexpr std::uint8_t kPwmBrake = 0x8;
// The first nibble's escape bit selects combo PWM mode, where the other nibbles are B's and
// A's PWM codes.
constexpr std::uint8_t kEscape = 0x4;
constexpr int kMostRepeats = 5;
// The longest Power Functions message, the unit of a transmitter's gaps.
constexpr std::chrono::milliseconds kMessageTime{16};

// A PWM code: forward speeds are 1 to 7; backward ones count down from 15 (slowest) to 9
// (full); 8 brakes.
std::uint8_t pwmCode(int vSpeed) {
    return static_cast<std::uint8_t>(vSpeed >= 0 ? vSpeed : 16 + vSpeed);
}

// Each bit of the buffer is one time slot of the IR carrier, first bit the high bit of the
// first byte. A message is a start mark (a pulse and 7 quiet slots), its 16 bits high bit first
// (a pulse and 2 quiet slots for a 0, 4 for a 1), and the stop pulse.
std::array<std::uint8_t, kCoded + 3> codedMessage(std::uint16_t vMessage) {
    std::array<std::uint8_t, kCoded + 3> lBuffer{};
    std::size_t lSlot = 0;
    const auto lPulse = [&lBuffer, &lSlot](std::size_t vLength) {
        lBuffer[lSlot / 8] = static_cast<std::uint8_t>(lBuffer[lSlot / 8] | 0x80 >> (lSlot % 8));
        lSlot += vLength;
    };
    lPulse(8);
    for (int lBit = 15; lBit >= 0; --lBit) {
        lPulse((vMessage >> lBit & 1) != 0 ? 5 : 3);
    }
    lPulse(1);
    // A message holds at most 15 ones (its check nibble sees to that): 87 slots, 11 bytes.
    lBuffer[kCoded] = kCoded;
    lBuffer[kCoded + 1] = kPowerFunctions;
    lBuffer[kCoded + 2] = kStart;
    return lBuffer;
}

} // namespace

HiTechnicIrLink::HiTechnicIrLink(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                 int vPort)
    : HiTechnicSensor(vCommunication, vPort, I2cDevice::kDefaultAddress, "IRLink",
                      "HiTechnic IRLink"),
      lCommunication(std::move(vCommunication)) {}

bool HiTechnicIrLink::setMotor(int vChannel, PfOutput vOutput, int vSpeed) {
    if (vSpeed < -7 || vSpeed > 7) {
        return false;
    }
    return send(vChannel, 0, kSingleOutputPwm | static_cast<std::uint8_t>(vOutput), pwmCode(vSpeed),
                true);
}

bool HiTechnicIrLink::brakeMotor(int vChannel, PfOutput vOutput) {
    return send(vChannel, 0, kSingleOutputPwm | static_cast<std::uint8_t>(vOutput), kPwmBrake,
                true);
}

bool HiTechnicIrLink::setOutputs(int vChannel, PfDirect vA, PfDirect vB) {
    const auto lData = static_cast<std::uint8_t>(static_cast<int>(vB) << 2 | static_cast<int>(vA));
    return send(vChannel, 0, kComboDirect, lData, false);
}

bool HiTechnicIrLink::setSpeeds(int vChannel, int vSpeedA, int vSpeedB) {
    const auto lValid = [](int vSpeed) { return vSpeed >= -7 && vSpeed <= kBrake; };
    if (!lValid(vSpeedA) || !lValid(vSpeedB)) {
        return false;
    }
    return send(vChannel, kEscape, pwmCode(vSpeedB), pwmCode(vSpeedA), false);
}

bool HiTechnicIrLink::setRepeats(int vRepeats) {
    if (vRepeats < 1 || vRepeats > kMostRepeats) {
        return false;
    }
    lRepeats = vRepeats;
    return true;
}

bool HiTechnicIrLink::send(int vChannel, std::uint8_t vFirst, std::uint8_t vSecond,
                           std::uint8_t vThird, bool vToggled) {
    if (vChannel < 1 || vChannel > 4 || !isConfirmed()) {
        return false;
    }
    // The toggle bit changes with every single output command, so that a receiver tells a new
    // command from the same one heard twice.
    const bool lToggleBit = vToggled && !lToggle;
    const auto lFirst = static_cast<std::uint8_t>((lToggleBit ? 0x8 : 0) | vFirst | (vChannel - 1));
    const auto lCheck = static_cast<std::uint8_t>(0xF ^ lFirst ^ vSecond ^ vThird);
    const auto lMessage =
        static_cast<std::uint16_t>(lFirst << 12 | vSecond << 8 | vThird << 4 | lCheck);
    const auto lBuffer = codedMessage(lMessage);
    auto lStarted = lCommunication->brickTime();
    for (int lSent = 0; lSent < lRepeats; ++lSent) {
        if (lSent > 0) {
            // LEGO's transmitters: the 2nd and 3rd 5 message times after the one before, the
            // later ones 6 + 2 x channel message times after.
            const auto lGap = kMessageTime * (lSent < 3 ? 5 : 6 + 2 * vChannel);
            const auto lWaited = lCommunication->brickTime() - lStarted;
            if (lWaited < lGap && !lCommunication->letTimePass(lGap - lWaited)) {
                return false;
            }
            lStarted = lCommunication->brickTime();
        }
        if (!device().writeRegisters(kBuffer, lBuffer.data(), lBuffer.size())) {
            return false;
        }
    }
    if (vToggled) {
        lToggle = !lToggle;
    }
    lLastMessage = lMessage;
    return true;
}

} // namespace Ostrel
