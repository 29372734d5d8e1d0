#include "input_port.h"

namespace Sim {
namespace {

constexpr std::uint8_t kLightActive = 0x05;
constexpr std::uint8_t kLightInactive = 0x06;
constexpr std::uint8_t kSoundDb = 0x07;
constexpr std::uint8_t kSoundDba = 0x08;
constexpr std::uint8_t kLowSpeed = 0x0A;
constexpr std::uint8_t kLowSpeed9V = 0x0B;
constexpr std::uint8_t kColorFull = 0x0D;
constexpr std::uint8_t kColorRed = 0x0E;
constexpr std::uint8_t kColorBlue = 0x10;
constexpr std::uint8_t kColorNone = 0x11;

constexpr std::uint8_t kModeMask = 0xE0;
constexpr std::uint8_t kBooleanMode = 0x20;
constexpr std::uint8_t kPercentMode = 0x80;

constexpr int kFullScale = 1023;
constexpr int kBooleanThreshold = 460; // at or below: pressed
constexpr int kTouchPressedRaw = 183;

constexpr auto kSettleTime = std::chrono::milliseconds(20);
constexpr auto kSoundSettleTime = std::chrono::milliseconds(300);
constexpr auto kColorSettleTime = std::chrono::milliseconds(400);
constexpr auto kSameTypeSettleTime = std::chrono::milliseconds(1);

bool isColorType(std::uint8_t vType) { return vType >= kColorFull && vType <= kColorNone; }
bool isSoundType(std::uint8_t vType) { return vType == kSoundDb || vType == kSoundDba; }
bool isInvertedType(std::uint8_t vType) {
    return vType == kLightActive || vType == kLightInactive || isSoundType(vType);
}

int percentToCounts(int vPercent) { return vPercent * kFullScale / 100; }

// The A/D reading the plugged device produces under the port's type. Light and sound sensors
// pull the line down as they see more, an open switch and an empty port read full scale.
int rawReading(const InputPort& vPort) {
    switch (vPort.device) {
    case Device::Touch: return vPort.pressed ? kTouchPressedRaw : kFullScale;
    case Device::Light:
        return kFullScale - percentToCounts(isLampOn(vPort) ? vPort.reflected : vPort.ambient);
    case Device::Sound: return kFullScale - percentToCounts(vPort.sound);
    case Device::Color:
        if (vPort.type >= kColorRed && vPort.type <= kColorBlue) {
            return percentToCounts(vPort.intensity);
        }
        return percentToCounts(vPort.ambient);
    default: break; // no analog side: the line idles at full scale
    }
    return kFullScale;
}

} // namespace

bool isLowSpeedType(std::uint8_t vType) { return vType == kLowSpeed || vType == kLowSpeed9V; }

bool isNineVoltType(std::uint8_t vType) { return vType == kLowSpeed9V; }
bool isHiTechnic(Device vDevice) {
    return vDevice == Device::Compass || vDevice == Device::Accelerometer ||
           vDevice == Device::IrSeeker || vDevice == Device::HiTechnicColor;
}

bool isLampOn(const InputPort& vPort) {
    if (vPort.device == Device::Light) {
        return vPort.type == kLightActive;
    }
    return vPort.device == Device::Color && isColorType(vPort.type) && vPort.type != kColorNone;
}

void configureInput(InputPort& vPort, std::uint8_t vType, std::uint8_t vMode,
                    std::chrono::microseconds vNow) {
    if (isInputValid(vPort, vNow)) {
        // What the port reads under its old type is what it reports until it settles.
        readInput(vPort, vNow);
    }
    auto lSettle = kSettleTime;
    if (vType == vPort.type) {
        lSettle = kSameTypeSettleTime;
    } else if (isSoundType(vType)) {
        lSettle = kSoundSettleTime;
    } else if (isColorType(vType)) {
        lSettle = kColorSettleTime;
    }
    if (vType != vPort.type) {
        vPort.i2c.reset();
    }
    vPort.type = vType;
    vPort.mode = vMode;
    vPort.validFrom = vNow + lSettle;
}

void resetInput(InputPort& vPort, std::chrono::microseconds vNow) {
    configureInput(vPort, 0, 0, vNow);
    vPort.i2c.reset();
    vPort.lastRaw = 0;
    vPort.lastNormalized = 0;
    vPort.lastScaled = 0;
}

bool isInputValid(const InputPort& vPort, std::chrono::microseconds vNow) {
    if (isColorType(vPort.type) && vPort.device != Device::Color) {
        return false;
    }
    return vNow >= vPort.validFrom;
}

InputValues readInput(InputPort& vPort, std::chrono::microseconds vNow) {
    InputValues lValues;
    lValues.valid = isInputValid(vPort, vNow);
    if (!lValues.valid) {
        // Until the port has settled for its new type, the brick still holds the last values
        // it read (0 for a value never read).
        lValues.raw = vPort.lastRaw;
        lValues.normalized = vPort.lastNormalized;
        lValues.scaled = vPort.lastScaled;
        return lValues;
    }
    if (vPort.type == kColorFull && vPort.device == Device::Color) {
        lValues.raw = vPort.lastRaw;
        lValues.normalized = vPort.lastNormalized;
        lValues.scaled = static_cast<std::int16_t>(vPort.color);
        vPort.lastScaled = lValues.scaled;
        return lValues;
    }
    const int lRaw = rawReading(vPort);
    const int lNormalized = isInvertedType(vPort.type) ? kFullScale - lRaw : lRaw;
    int lScaled = lRaw;
    switch (vPort.mode & kModeMask) {
    case kBooleanMode: lScaled = lNormalized <= kBooleanThreshold ? 1 : 0; break;
    case kPercentMode: lScaled = lNormalized * 100 / kFullScale; break;
    default: break; // raw mode, and the counting modes no sensor here uses
    }
    vPort.lastRaw = static_cast<std::uint16_t>(lRaw);
    vPort.lastNormalized = static_cast<std::uint16_t>(lNormalized);
    vPort.lastScaled = static_cast<std::int16_t>(lScaled);
    lValues.raw = vPort.lastRaw;
    lValues.normalized = vPort.lastNormalized;
    lValues.scaled = static_cast<std::int16_t>(lScaled);
    return lValues;
}

} // namespace Sim
