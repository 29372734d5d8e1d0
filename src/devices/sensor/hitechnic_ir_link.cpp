#include <ostrel/hitechnic_ir_link.h>

#include <array>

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
    : HiTechnicSensor(std::move(vCommunication), vPort, I2cDevice::kDefaultAddress, "IRLink",
                      "HiTechnic IRLink") {}

bool HiTechnicIrLink::setMotor(int vChannel, PfOutput vOutput, int vSpeed) {
    if (vSpeed < -7 || vSpeed > 7) {
        return false;
    }
    // Forward speeds are 1 to 7; backward ones count down from 15 (full) to 9.
    const auto lData = static_cast<std::uint8_t>(vSpeed >= 0 ? vSpeed : 16 + vSpeed);
    return send(vChannel, kSingleOutputPwm | static_cast<std::uint8_t>(vOutput), lData, true);
}

bool HiTechnicIrLink::brakeMotor(int vChannel, PfOutput vOutput) {
    return send(vChannel, kSingleOutputPwm | static_cast<std::uint8_t>(vOutput), kPwmBrake, true);
}

bool HiTechnicIrLink::setOutputs(int vChannel, PfDirect vA, PfDirect vB) {
    const auto lData = static_cast<std::uint8_t>(static_cast<int>(vB) << 2 | static_cast<int>(vA));
    return send(vChannel, kComboDirect, lData, false);
}

bool HiTechnicIrLink::send(int vChannel, std::uint8_t vMode, std::uint8_t vData, bool vToggled) {
    if (vChannel < 1 || vChannel > 4 || !isConfirmed()) {
        return false;
    }
    // The toggle bit changes with every single output command, so that a receiver tells a new
    // command from the same one heard twice.
    const bool lToggleBit = vToggled && !lToggle;
    const auto lFirst = static_cast<std::uint8_t>((lToggleBit ? 0x8 : 0) | (vChannel - 1));
    const auto lCheck = static_cast<std::uint8_t>(0xF ^ lFirst ^ vMode ^ vData);
    const auto lMessage =
        static_cast<std::uint16_t>(lFirst << 12 | vMode << 8 | vData << 4 | lCheck);
    const auto lBuffer = codedMessage(lMessage);
    if (!device().writeRegisters(kBuffer, lBuffer.data(), lBuffer.size())) {
        return false;
    }
    if (vToggled) {
        lToggle = !lToggle;
    }
    lLastMessage = lMessage;
    return true;
}

} // namespace Ostrel
