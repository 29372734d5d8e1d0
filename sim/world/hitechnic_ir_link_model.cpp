#include "world/sensor_model.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

namespace Sim {
namespace {

constexpr std::uint8_t kBuffer = 0x42;
constexpr std::uint8_t kLength = 0x4D;
constexpr std::uint8_t kMode = 0x4E;
constexpr std::uint8_t kStart = 0x4F;
constexpr std::uint8_t kPowerFunctions = 0x02;
constexpr std::size_t kKept = 8;

const char* const kDirect[] = {"float", "forward", "backward", "brake"};

// The 16 bits of a Power Functions message from the transmit buffer's time slots: a start mark
// (a pulse, 7 quiet slots), a pulse and 2 (a 0) or 4 (a 1) quiet slots per bit, the stop pulse.
// None when the slots hold no such message.
std::optional<std::uint16_t> decode(const std::uint8_t* vSlots, std::size_t vCount) {
    std::size_t lPulses[18];
    std::size_t lFound = 0;
    for (std::size_t lSlot = 0; lSlot < vCount * 8 && lFound < 18; ++lSlot) {
        if ((vSlots[lSlot / 8] & 0x80 >> (lSlot % 8)) != 0) {
            lPulses[lFound++] = lSlot;
        }
    }
    if (lFound < 18 || lPulses[0] != 0 || lPulses[1] != 8) {
        return std::nullopt;
    }
    std::uint16_t lMessage = 0;
    for (std::size_t lBit = 1; lBit < 17; ++lBit) {
        const std::size_t lGap = lPulses[lBit + 1] - lPulses[lBit];
        if (lGap != 3 && lGap != 5) {
            return std::nullopt;
        }
        lMessage = static_cast<std::uint16_t>(lMessage << 1 | (lGap == 5 ? 1 : 0));
    }
    return lMessage;
}

// A PWM code as a person reads it: 0 float, 1-7 forward, 8 brake, 9-15 backward 7-1.
std::string pwm(int vCode) {
    if (vCode == 0) {
        return "float";
    }
    if (vCode == 8) {
        return "brake";
    }
    return vCode < 8 ? "forward " + std::to_string(vCode)
                     : "backward " + std::to_string(16 - vCode);
}

// What a receiver makes of a message, as a person reads it.
std::string describe(std::uint16_t vMessage) {
    const int lFirst = vMessage >> 12;
    const int lMode = vMessage >> 8 & 0xF;
    const int lData = vMessage >> 4 & 0xF;
    if ((0xF ^ lFirst ^ lMode ^ lData) != (vMessage & 0xF)) {
        return "a Power Functions message with a wrong check";
    }
    const std::string lChannel = "channel " + std::to_string((lFirst & 0x3) + 1) + " ";
    if ((lFirst & 0x4) != 0) {
        // Combo PWM: the escape bit, then B's code and A's.
        return lChannel + "A " + pwm(lData) + " B " + pwm(lMode);
    }
    if (lMode == 0x1) {
        return lChannel + "A " + kDirect[lData & 0x3] + " B " + kDirect[lData >> 2];
    }
    if ((lMode & 0xE) == 0x4) {
        return lChannel + ((lMode & 1) != 0 ? "B " : "A ") + pwm(lData);
    }
    return lChannel + "a Power Functions mode not modelled";
}

// The IRLink: what it is told to transmit is decoded as a Power Functions receiver would, and
// the last commands are what the world hears.
class IrLinkModel : public RegisterModel {
public:
    IrLinkModel() : RegisterModel({}, 0x02, "HiTechnc", "IRLink") {}

    std::vector<std::string> heard() const override { return {lHeard.begin(), lHeard.end()}; }

protected:
    void sense() override {}
    void written(std::uint8_t vRegister, std::uint8_t vValue) override {
        RegisterModel::written(vRegister, vValue);
        if (vRegister != kStart || vValue == 0) {
            return;
        }
        const std::size_t lLength = std::min<std::size_t>(registers[kLength], kLength - kBuffer);
        const auto lMessage = decode(&registers[kBuffer], lLength);
        if (registers[kMode] != kPowerFunctions) {
            remember("a transmission in a mode other than Power Functions");
        } else {
            remember(lMessage ? describe(*lMessage) : "slots that are no Power Functions message");
        }
        registers[kStart] = 0; // sent
    }

private:
    void remember(std::string vLine) {
        lHeard.push_back(std::move(vLine));
        if (lHeard.size() > kKept) {
            lHeard.pop_front();
        }
    }

    std::deque<std::string> lHeard;
};

} // namespace

std::unique_ptr<SensorModel> makeHiTechnicIrLink() { return std::make_unique<IrLinkModel>(); }

} // namespace Sim
