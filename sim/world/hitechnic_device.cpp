/*
 * Answers I2C transfers for four kinds of sensor out of one table of 256 registers. The
 * constructor fills in the identity texts, and transfer() does the rest in a fixed order: it
 * applies the written bytes through writeRegister(), has sense() refresh the measurements from the
 * world it is given, then copies out the bytes asked for. A reply therefore shows the world as
 * passed with that very transfer. The kind chosen at construction decides the bus address, the
 * meaning of the measurement registers and how a mode write is taken.
 */
#include "world/hitechnic_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Sim {
namespace {

constexpr std::uint8_t kSensorAddress = 0x02;
constexpr std::uint8_t kIrSeekerAddress = 0x10;
constexpr std::uint8_t kModeRegister = 0x41;
constexpr std::uint8_t kCompassCalibrate = 0x43;
constexpr std::uint8_t kCompassMeasure = 0x00;

constexpr int kLowest10Bit = -512;
constexpr int kHighest10Bit = 511;
// How much weaker a detector sees the source for each direction step it is turned away.
constexpr int kStrengthPerStep = 60;

// At most 8 bytes are copied and no NUL is added, so a shorter text such as "V1.2" leaves the rest
// of its field as it was.
void putText(std::array<std::uint8_t, 256>& vRegisters, std::uint8_t vAt, const char* vText) {
    std::memcpy(&vRegisters[vAt], vText, std::min<std::size_t>(std::strlen(vText), 8));
}

// Each name is padded to exactly 8 characters, the whole field that putText() fills.
const char* deviceType(HiTechnicDevice::Kind vKind) {
    switch (vKind) {
    case HiTechnicDevice::Kind::Compass: return "Compass ";
    case HiTechnicDevice::Kind::Accelerometer: return "Accel.  ";
    case HiTechnicDevice::Kind::IrSeeker: return "NewIRDir";
    case HiTechnicDevice::Kind::Color: break;
    }
    return "ColorPD ";
}

// Clamping comes before the cast, which would otherwise turn -40 into 216.
std::uint8_t byte(int vValue) { return static_cast<std::uint8_t>(std::clamp(vValue, 0, 255)); }

// The Color sensor V2's color number for what it sees: 0 black, 1 violet, 2 purple, 3 blue,
// 4 green, 5 lime, 6 yellow, 7 orange, 8 red, 9 crimson, 10 magenta, 11-16 pastels, 17 white.
int colorNumber(const std::array<int, 3>& vRgb) {
    const int lHigh = *std::max_element(vRgb.begin(), vRgb.end());
    const int lLow = *std::min_element(vRgb.begin(), vRgb.end());
    if (lHigh < 40) {
        return 0;
    }
    // Channels this close together count as white: 200, 180, 170 differ by 30, under 200 / 5.
    // Since the strongest is at least 40 here, whatever passes has a span of 8 or more, so the
    // divisions below never meet zero.
    if (lHigh - lLow < lHigh / 5) {
        return 17;
    }
    // The hue in degrees, from the strongest channel and the other two.
    const double lSpan = lHigh - lLow;
    double lHue = 0;
    if (lHigh == vRgb[0]) {
        lHue = 60.0 * (vRgb[1] - vRgb[2]) / lSpan;
    } else if (lHigh == vRgb[1]) {
        lHue = 120.0 + 60.0 * (vRgb[2] - vRgb[0]) / lSpan;
    } else {
        lHue = 240.0 + 60.0 * (vRgb[0] - vRgb[1]) / lSpan;
    }
    // Red as the strongest channel can give a negative hue: 200, 40, 80 gives 60 * -40 / 160 =
    // -15, which becomes 345 and falls in the band of 9, crimson.
    lHue = lHue < 0 ? lHue + 360 : lHue;
    const bool lPastel = lLow > lHigh / 2;
    struct Band {
        double upTo;
        int color;
        int pastel;
    };
    // The bands must stay in rising order, as the first upper limit above the hue wins. Red lies
    // on both sides of 0, so it has the first band and the last.
    constexpr Band kBands[] = {{15, 8, 14},   {40, 7, 14},  {70, 6, 13},  {100, 5, 12},
                               {170, 4, 12},  {250, 3, 11}, {280, 1, 16}, {310, 2, 16},
                               {335, 10, 15}, {350, 9, 14}, {360, 8, 14}};
    for (const Band& lBand : kBands) {
        if (lHue < lBand.upTo) {
            return lPastel ? lBand.pastel : lBand.color;
        }
    }
    return 8;
}

} // namespace

HiTechnicDevice::HiTechnicDevice(Kind vKind) : lKind(vKind) {
    putText(lRegisters, 0x00, "V1.2");
    putText(lRegisters, 0x08, "HiTechnc");
    putText(lRegisters, 0x10, deviceType(vKind));
}

std::uint8_t HiTechnicDevice::address() const {
    return lKind == Kind::IrSeeker ? kIrSeekerAddress : kSensorAddress;
}

void HiTechnicDevice::sense(const HiTechnicWorld& vWorld) {
    switch (lKind) {
    case Kind::Compass:
        // Halving fits a heading of up to 359 into a byte, and the remainder restores the odd
        // degree: 271 is stored as 135 and 1.
        lRegisters[0x42] = static_cast<std::uint8_t>(vWorld.heading / 2);
        lRegisters[0x43] = static_cast<std::uint8_t>(vWorld.heading % 2);
        break;
    case Kind::Accelerometer:
        for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
            // The value becomes 10-bit two's complement, its upper eight bits in one register and
            // its lower two in another: -3 is 0x3FD, stored as 0xFF and 1.
            const int lValue = std::clamp(vWorld.acceleration[lAxis], kLowest10Bit, kHighest10Bit);
            const auto lBits = static_cast<unsigned int>(lValue) & 0x3FFu;
            lRegisters[0x42 + lAxis] = static_cast<std::uint8_t>(lBits >> 2);
            lRegisters[0x45 + lAxis] = static_cast<std::uint8_t>(lBits & 0x03u);
        }
        break;
    case Kind::IrSeeker: {
        // Detectors face directions 1, 3, 5, 7 and 9; the one facing the source sees it
        // strongest. The pulsed source shows in both the AC and the DC channels.
        int lSum = 0;
        for (std::size_t lDetector = 0; lDetector < 5; ++lDetector) {
            const int lFacing = 1 + 2 * static_cast<int>(lDetector);
            // Direction 0 means no source. With strength 200 from direction 5 the detectors read
            // 0, 80, 200, 80 and 0, and the average stored below is 72.
            const int lStrength =
                vWorld.infraredDirection == 0
                    ? 0
                    : vWorld.infraredStrength -
                          kStrengthPerStep * std::abs(vWorld.infraredDirection - lFacing);
            lRegisters[0x43 + lDetector] = byte(lStrength);
            lRegisters[0x4A + lDetector] = byte(lStrength);
            lSum += byte(lStrength);
        }
        lRegisters[0x42] = static_cast<std::uint8_t>(vWorld.infraredDirection);
        lRegisters[0x48] = static_cast<std::uint8_t>(lSum / 5);
        lRegisters[0x49] = static_cast<std::uint8_t>(vWorld.infraredDirection);
        break;
    }
    case Kind::Color:
        lRegisters[0x42] = static_cast<std::uint8_t>(colorNumber(vWorld.rgb));
        for (std::size_t lChannel = 0; lChannel < 3; ++lChannel) {
            lRegisters[0x43 + lChannel] = byte(vWorld.rgb[lChannel]);
        }
        lRegisters[0x46] = byte((vWorld.rgb[0] + vWorld.rgb[1] + vWorld.rgb[2]) / 3);
        break;
    }
}

void HiTechnicDevice::writeRegister(std::uint8_t vRegister, std::uint8_t vValue) {
    if (vRegister != kModeRegister) {
        return; // the measurement and identity registers are read-only
    }
    // The compass knows two modes, so any value other than the calibrate command returns it to
    // measuring and reads back as 0x00. The other kinds keep the byte as written.
    if (lKind == Kind::Compass) {
        // Leaving calibration succeeds here: the world's compass always turns enough.
        lCalibrating = vValue == kCompassCalibrate;
        lRegisters[kModeRegister] = lCalibrating ? kCompassCalibrate : kCompassMeasure;
        return;
    }
    lRegisters[kModeRegister] = vValue;
}

std::vector<std::uint8_t> HiTechnicDevice::transfer(const std::vector<std::uint8_t>& vWrite,
                                                    std::size_t vReadLength,
                                                    const HiTechnicWorld& vWorld) {
    // The first byte written sets the register pointer and the rest are data for consecutive
    // registers; with nothing written, reading starts at 0.
    std::uint8_t lPointer = vWrite.empty() ? 0 : vWrite[0];
    for (std::size_t lIndex = 1; lIndex < vWrite.size(); ++lIndex) {
        writeRegister(static_cast<std::uint8_t>(lPointer + lIndex - 1), vWrite[lIndex]);
    }
    sense(vWorld);
    std::vector<std::uint8_t> lRead(vReadLength, 0);
    for (std::size_t lIndex = 0; lIndex < vReadLength; ++lIndex) {
        // The pointer is one byte and wraps from 0xFF to 0x00, so a read of whatever length stays
        // inside the table.
        lRead[lIndex] = lRegisters[lPointer++];
    }
    return lRead;
}

} // namespace Sim
