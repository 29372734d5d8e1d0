#include "firmware/input_port.h"

#include <algorithm>

namespace Sim {
namespace {

constexpr std::uint8_t kNoSensor = 0x00;
constexpr std::uint8_t kSwitch = 0x01;
constexpr std::uint8_t kLightActive = 0x05;
constexpr std::uint8_t kLightInactive = 0x06;
constexpr std::uint8_t kSoundDb = 0x07;
constexpr std::uint8_t kSoundDba = 0x08;
constexpr std::uint8_t kLowSpeed = 0x0A;
constexpr std::uint8_t kLowSpeed9V = 0x0B;
constexpr std::uint8_t kColorFull = 0x0D;
constexpr std::uint8_t kColorRed = 0x0E;
constexpr std::uint8_t kColorNone = 0x11;

constexpr std::uint8_t kModeMask = 0xE0;
constexpr std::uint8_t kRawMode = 0x00;
constexpr std::uint8_t kBooleanMode = 0x20;
constexpr std::uint8_t kTransitionCountMode = 0x40;
constexpr std::uint8_t kPeriodCountMode = 0x60;
constexpr std::uint8_t kPercentMode = 0x80;

constexpr int kFullScale = 1023;
constexpr int kBooleanThreshold = 460; // at or below: true (a pressed switch)
constexpr int kTouchPressedRaw = 183;

// How the firmware maps a sensor's A/D span onto 0-1023: the reading at the span's start (in
// A/D counts of the 5 V converter, or of the 3.3 V one for the color sensor) and the span's
// width in percent of full scale, both rounded down as the firmware's integer constants are.
struct Span {
    int start;
    int widthPercent;
    bool inverted; ///< A lower reading is more light or sound.
};
constexpr Span kLightSpan{200, 68, true};
constexpr Span kSoundSpan{162, 83, true};
constexpr Span kColorLampSpan{71, 93, false};

// After a counted edge the counting modes ignore the input for 100 passes of 1 ms.
constexpr auto kDebounce = std::chrono::milliseconds(101);

constexpr auto kSettleTime = std::chrono::milliseconds(20);
constexpr auto kSoundSettleTime = std::chrono::milliseconds(300);
constexpr auto kColorSettleTime = std::chrono::milliseconds(400);
constexpr auto kSameTypeSettleTime = std::chrono::milliseconds(1);

bool isColorType(std::uint8_t vType) { return vType >= kColorFull && vType <= kColorNone; }
bool isSoundType(std::uint8_t vType) { return vType == kSoundDb || vType == kSoundDba; }
bool isLightType(std::uint8_t vType) { return vType == kLightActive || vType == kLightInactive; }

// The span a type's readings are normalized over; none for the switch, whose normalized value
// is its A/D reading.
const Span* spanOf(std::uint8_t vType) {
    if (isLightType(vType)) {
        return &kLightSpan;
    }
    if (isSoundType(vType)) {
        return &kSoundSpan;
    }
    if (vType >= kColorRed && vType <= kColorNone) {
        return &kColorLampSpan;
    }
    return nullptr;
}

int normalize(int vRaw, const Span* vSpan) {
    if (vSpan == nullptr) {
        return vRaw;
    }
    const int lAbove = vRaw >= vSpan->start ? vRaw - vSpan->start : 0;
    const int lScaled = std::min(lAbove * 100 / vSpan->widthPercent, kFullScale);
    return vSpan->inverted ? kFullScale - lScaled : lScaled;
}

// The A/D reading at which the port's percent mode reads `vPercent`: the world is set in what
// the brick's percent mode shows.
int rawForPercent(int vPercent, const Span& vSpan) {
    // The middle of the normalized values that read as this percent.
    const int lNormalized = std::min((vPercent * kFullScale + kFullScale / 2) / 100, kFullScale);
    const int lScaled = vSpan.inverted ? kFullScale - lNormalized : lNormalized;
    return std::min(vSpan.start + (lScaled * vSpan.widthPercent + 99) / 100, kFullScale);
}

// The A/D reading the plugged device produces under the port's type. A closed switch pulls the
// line down; an open one, an empty port or a device with no analog side leaves it at full
// scale.
int rawReading(const InputPort& vPort) {
    const Span* lSpan = spanOf(vPort.type);
    switch (vPort.device) {
    case Device::Touch: return vPort.pressed ? kTouchPressedRaw : kFullScale;
    case Device::Model: return vPort.model ? vPort.model->raw(vPort.type) : kFullScale;
    case Device::Light:
        if (isLightType(vPort.type)) {
            return rawForPercent(isLampOn(vPort) ? vPort.reflected : vPort.ambient, *lSpan);
        }
        break;
    case Device::Sound:
        if (isSoundType(vPort.type)) {
            return rawForPercent(vPort.sound, *lSpan);
        }
        break;
    case Device::Color:
        if (lSpan != nullptr && isColorType(vPort.type)) {
            return rawForPercent(vPort.type == kColorNone ? vPort.ambient : vPort.intensity,
                                 *lSpan);
        }
        break;
    default: break;
    }
    return kFullScale;
}

// Whether the firmware's input module computes values for the type. It leaves a port with no
// sensor or a low-speed sensor alone, and this brick does not model the RCX types (temperature,
// reflection, angle) or the custom one.
bool computesValues(std::uint8_t vType) {
    return vType == kSwitch || isLightType(vType) || isSoundType(vType) || isColorType(vType);
}

std::int16_t plusOne(std::int16_t vValue) {
    // The brick's 16-bit counter wraps.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(vValue) + 1u);
}

// The scaled value in the port's mode, from the normalized value and the boolean it gives.
void updateScaled(InputPort& vPort, int vNormalized, bool vBoolean,
                  std::chrono::microseconds vNow) {
    const bool lEdge = vBoolean != vPort.lastBoolean && vNow >= vPort.countsFrom;
    switch (vPort.mode & kModeMask) {
    case kRawMode: vPort.lastScaled = static_cast<std::int16_t>(vNormalized); break;
    case kBooleanMode: vPort.lastScaled = vBoolean ? 1 : 0; break;
    case kTransitionCountMode:
        if (lEdge) {
            vPort.countsFrom = vNow + kDebounce;
            vPort.lastScaled = plusOne(vPort.lastScaled);
        }
        break;
    case kPeriodCountMode:
        // A period is two edges ending with the boolean false: a press and its release.
        if (lEdge) {
            vPort.countsFrom = vNow + kDebounce;
            if (++vPort.edgeCount > 1 && !vBoolean) {
                vPort.edgeCount = 0;
                vPort.lastScaled = plusOne(vPort.lastScaled);
            }
        }
        break;
    case kPercentMode:
        vPort.lastScaled = static_cast<std::int16_t>(vNormalized * 100 / kFullScale);
        break;
    default: break; // the RCX sensors' temperature and angle modes: not modelled
    }
    // An edge within the debounce time is lost, not counted later.
    vPort.lastBoolean = vBoolean;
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
    auto lSettle = kSettleTime;
    if (vType == vPort.type) {
        lSettle = kSameTypeSettleTime;
    } else if (isSoundType(vType)) {
        lSettle = kSoundSettleTime;
    } else if (isColorType(vType)) {
        lSettle = kColorSettleTime;
    }
    if (vType != vPort.type) {
        // A new type starts the counting modes afresh; the values themselves stay, and so
        // does the I2C side: only a read, or a program starting or ending, moves it.
        vPort.edgeCount = 0;
        vPort.countsFrom = std::chrono::microseconds{0};
    }
    vPort.type = vType;
    vPort.mode = vMode;
    vPort.validFrom = vNow + lSettle;
}

void resetInput(InputPort& vPort, std::chrono::microseconds vNow) {
    configureInput(vPort, kNoSensor, kRawMode, vNow);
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

void sampleInput(InputPort& vPort, std::chrono::microseconds vNow) {
    if (!isInputValid(vPort, vNow) || !computesValues(vPort.type)) {
        return;
    }
    if (vPort.type == kColorFull) {
        // The color number; raw and normalized are not written in this type.
        vPort.lastScaled = static_cast<std::int16_t>(vPort.color);
        return;
    }
    const int lRaw = rawReading(vPort);
    const int lNormalized = normalize(lRaw, spanOf(vPort.type));
    vPort.lastRaw = static_cast<std::uint16_t>(lRaw);
    vPort.lastNormalized = static_cast<std::uint16_t>(lNormalized);
    updateScaled(vPort, lNormalized, lNormalized <= kBooleanThreshold, vNow);
}

InputValues readInput(InputPort& vPort, std::chrono::microseconds vNow) {
    sampleInput(vPort, vNow);
    InputValues lValues;
    lValues.valid = isInputValid(vPort, vNow);
    lValues.raw = vPort.lastRaw;
    lValues.normalized = vPort.lastNormalized;
    lValues.scaled = vPort.lastScaled;
    return lValues;
}

} // namespace Sim
