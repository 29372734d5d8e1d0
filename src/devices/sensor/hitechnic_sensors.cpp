/*
 * Turns the register blocks of four HiTechnic sensors into values. Each constructor hands its
 * address and expected device type to HiTechnicSensor, and the readers go through readConfirmed()
 * or isConfirmed(), so the first call may also connect. Failure shows as -1 for a heading, false
 * for a calibration step and nullopt elsewhere.
 */
#include <ostrel/hitechnic_sensors.h>

namespace Ostrel {
namespace {

constexpr int kSensorAddress = 0x02;
constexpr int kIrSeekerAddress = 0x10;

constexpr std::uint8_t kCompassMode = 0x41;
constexpr std::uint8_t kCompassHeading = 0x42; // heading / 2, then the odd degree
constexpr std::uint8_t kMeasure = 0x00;
constexpr std::uint8_t kCalibrate = 0x43;
constexpr std::uint8_t kCalibrationFailed = 0x02;

constexpr std::uint8_t kAccelerationHigh = 0x42; // x, y, z upper 8 bits, then the lower 2 each

constexpr std::uint8_t kDcSignal = 0x42; // direction, then five strengths
constexpr std::uint8_t kAcSignal = 0x49;

constexpr std::uint8_t kColorNumber = 0x42; // number, red, green, blue, white

// Two's complement by hand: 0x7F stays 127, while 0x80 becomes -128 and 0xFF becomes -1.
int signedByte(std::uint8_t vByte) { return vByte >= 0x80 ? vByte - 0x100 : vByte; }

} // namespace

HiTechnicCompass::HiTechnicCompass(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                   int vPort)
    : HiTechnicSensor(std::move(vCommunication), vPort, kSensorAddress, "Compass",
                      "HiTechnic Compass") {}

int HiTechnicCompass::getHeading() {
    std::uint8_t lBytes[2] = {};
    if (!readConfirmed(kCompassHeading, lBytes, sizeof lBytes)) {
        return -1;
    }
    // Half the heading fits in a byte: 179 and 1 give 359. Bytes of 180 and 0 give 360, which is
    // rejected as -1 rather than wrapped to 0.
    const int lHeading = 2 * lBytes[0] + lBytes[1];
    return lHeading < 360 ? lHeading : -1;
}

bool HiTechnicCompass::startCalibration() {
    return isConfirmed() && device().writeRegister(kCompassMode, kCalibrate);
}

// The result is confirmed by reading the mode register back; a value other than kMeasure,
// kCalibrationFailed included, gives false.
bool HiTechnicCompass::stopCalibration() {
    std::uint8_t lMode = kCalibrationFailed;
    return isConfirmed() && device().writeRegister(kCompassMode, kMeasure) &&
           device().readRegisters(kCompassMode, &lMode, 1) && lMode == kMeasure;
}

HiTechnicAccelerometer::HiTechnicAccelerometer(
    std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort)
    : HiTechnicSensor(std::move(vCommunication), vPort, kSensorAddress, "Accel.",
                      "HiTechnic Accelerometer") {}

std::optional<Acceleration> HiTechnicAccelerometer::getAcceleration() {
    std::uint8_t lBytes[6] = {};
    if (!readConfirmed(kAccelerationHigh, lBytes, sizeof lBytes)) {
        return std::nullopt;
    }
    // The upper byte carries the sign, and the lower two bits are added after scaling: 0xFF and 3
    // give -1 * 4 + 3 = -1. The range is -512 to 511.
    const auto lAxis = [&](int vIndex) {
        return signedByte(lBytes[vIndex]) * 4 + (lBytes[vIndex + 3] & 0x03);
    };
    return Acceleration{lAxis(0), lAxis(1), lAxis(2)};
}

HiTechnicIrSeeker::HiTechnicIrSeeker(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                     int vPort)
    : HiTechnicSensor(std::move(vCommunication), vPort, kIrSeekerAddress, "NewIRDir",
                      "HiTechnic IR Seeker V2") {}

std::optional<InfraredSignal> HiTechnicIrSeeker::getSignal(Light vLight) {
    std::uint8_t lBytes[6] = {};
    if (!readConfirmed(vLight == Light::Ac ? kAcSignal : kDcSignal, lBytes, sizeof lBytes)) {
        return std::nullopt;
    }
    // Directions run from 0 to 9; a larger byte discards the strengths as well.
    if (lBytes[0] > 9) {
        return std::nullopt;
    }
    InfraredSignal lSignal;
    lSignal.direction = lBytes[0];
    // lBytes holds just five strengths after the direction, so strengths must not grow without it.
    for (std::size_t lIndex = 0; lIndex < lSignal.strengths.size(); ++lIndex) {
        lSignal.strengths[lIndex] = lBytes[1 + lIndex];
    }
    return lSignal;
}

HiTechnicColor::HiTechnicColor(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort)
    : HiTechnicSensor(std::move(vCommunication), vPort, kSensorAddress, "ColorPD",
                      "HiTechnic Color sensor") {}

std::optional<ColorSample> HiTechnicColor::getColor() {
    std::uint8_t lBytes[5] = {};
    if (!readConfirmed(kColorNumber, lBytes, sizeof lBytes)) {
        return std::nullopt;
    }
    return ColorSample{lBytes[0], lBytes[1], lBytes[2], lBytes[3], lBytes[4]};
}

} // namespace Ostrel
