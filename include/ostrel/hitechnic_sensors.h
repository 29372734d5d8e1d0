#pragma once

#include <ostrel/export.h>

#include <ostrel/i2c_device.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace Ostrel {

/// A HiTechnic digital sensor on an input port: an I2cDevice that checks, before its first
/// reading, that the sensor it expects is the one plugged in (vendor "HiTechnc" or "HITECHNC"
/// and the device type). While the identity has not been confirmed every reading and setting
/// returns -1, none or false and sends nothing beyond the check; problem() says what was found.
///
/// Thread safety: one object is used from one thread at a time (it remembers whether the
/// device was checked); other threads may use the Block and devices of its transport meanwhile.
class OSTREL_API HiTechnicSensor {
public:
    virtual ~HiTechnicSensor() = default;

    /// Sets the port up for a digital sensor and checks the identity. True when the expected
    /// sensor answered.
    bool connect();
    /// "" once the expected sensor answered; otherwise one sentence saying what was found
    /// instead ("port 2 has LEGO Sonar at address 0x02, not a HiTechnic Compass").
    const std::string& problem() const { return lProblem; }
    /// The identity found by the last check.
    const std::optional<I2cIdentity>& identity() const { return lIdentity; }
    I2cDevice& device() { return lDevice; }

protected:
    HiTechnicSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                    int vAddress, const char* vDeviceType, const char* vName);
    /// Runs connect() the first time; true when the identity is confirmed.
    bool isConfirmed();
    /// Reads registers once the identity is confirmed.
    bool readConfirmed(std::uint8_t vRegister, std::uint8_t* vBytes, std::size_t vCount);

private:
    I2cDevice lDevice;
    const char* lDeviceType;
    const char* lName;
    bool lChecked = false;
    bool lConfirmed = false;
    std::optional<I2cIdentity> lIdentity;
    std::string lProblem;
};

/// HiTechnic Compass (NMC1034): the heading in degrees, 0 to 359, clockwise from magnetic
/// north.
class OSTREL_API HiTechnicCompass : public HiTechnicSensor {
public:
    HiTechnicCompass(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    /// 0 to 359; -1 when there is no reading.
    int getHeading();
    /// Starts calibrating: turn the sensor slowly through at least one and a half circles,
    /// then call stopCalibration().
    bool startCalibration();
    /// Ends calibrating; true when the sensor took the calibration, false when it reports
    /// having failed or the exchange failed.
    bool stopCalibration();
};

/// Acceleration along the three axes in units of 1/200 g (200 is 1 g), -512 to 511.
struct Acceleration {
    int x = 0;
    int y = 0;
    int z = 0;
};

/// HiTechnic Acceleration / Tilt sensor (NAC1040).
class OSTREL_API HiTechnicAccelerometer : public HiTechnicSensor {
public:
    static constexpr int kOneG = 200;
    HiTechnicAccelerometer(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    std::optional<Acceleration> getAcceleration();
};

/// What the IR Seeker sees: the direction of the strongest infrared source, 1 (far left) to 9
/// (far right), 0 when it sees none; and the strength at each of its five detectors (0-255).
struct InfraredSignal {
    int direction = 0;
    std::array<int, 5> strengths{};
};

/// HiTechnic IR Seeker V2 (NSK1042).
class OSTREL_API HiTechnicIrSeeker : public HiTechnicSensor {
public:
    /// AC: only modulated infrared (a HiTechnic IR ball in pulsed mode), ambient light
    /// filtered out; DC: all infrared, sunlight included.
    enum class Light { Ac, Dc };
    HiTechnicIrSeeker(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    std::optional<InfraredSignal> getSignal(Light vLight = Light::Ac);
};

/// What the Color sensor sees: its color number (0 black, 1 violet ... 8 red ... 17 white)
/// and the red, green, blue and white levels (0-255).
struct ColorSample {
    int colorNumber = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
    int white = 0;
};

/// HiTechnic Color sensor V2 (NCO1038).
class OSTREL_API HiTechnicColor : public HiTechnicSensor {
public:
    HiTechnicColor(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort);
    std::optional<ColorSample> getColor();
};

} // namespace Ostrel
