#pragma once

#include "hitechnic_device.h"
#include "i2c_port.h"
#include "ultrasonic_device.h"

#include <ostrel/sim/virtual_brick.h>

#include <chrono>
#include <cstdint>

namespace Sim {

/// One input port: the device plugged into it and what that device sees, the input type and
/// mode the brick was given, and the port's I2C side.
struct InputPort {
    Device device = Device::None;
    bool pressed = false;
    int reflected = 50; ///< Percent seen by a light sensor with its lamp on.
    int ambient = 10;   ///< Percent seen with the lamp off.
    int sound = 0;
    int color = 6;      ///< 1 black ... 6 white.
    int intensity = 50; ///< Percent a color sensor reads in its lamp modes.
    double distance = 255;
    int approachMotor = -1; ///< Output whose turning brings the obstacle closer; -1 none.
    double degreesPerCm = 0;
    double approachFrom = 0; ///< That output's position when the distance was last set.

    std::uint8_t type = 0;
    std::uint8_t mode = 0;
    std::chrono::microseconds validFrom{0};
    std::uint16_t lastRaw = 1023;
    std::uint16_t lastNormalized = 1023;
    std::int16_t lastScaled = 0;

    I2cPort i2c;
    UltrasonicDevice sonar;
    HiTechnicDevice hitechnic;
    HiTechnicWorld hitechnicWorld;
};

/// What GETINPUTVALUES reports for a port.
struct InputValues {
    bool valid = false;
    std::uint16_t raw = 0;
    std::uint16_t normalized = 0;
    std::int16_t scaled = 0;
};

/// SETINPUTMODE: stores the type and mode unchecked and clears the valid flag for as long as
/// the firmware takes to set the port up for that type.
void configureInput(InputPort& vPort, std::uint8_t vType, std::uint8_t vMode,
                    std::chrono::microseconds vNow);
/// What starting or stopping a program does to a port: no sensor, raw mode, and raw, normalized
/// and scaled values 0 until the port has settled again.
void resetInput(InputPort& vPort, std::chrono::microseconds vNow);
bool isInputValid(const InputPort& vPort, std::chrono::microseconds vNow);
bool isLowSpeedType(std::uint8_t vType);
/// The low-speed type that also powers the port with 9 V, which the ultrasonic sensor needs.
bool isNineVoltType(std::uint8_t vType);
/// Whether the device is one of the HiTechnic I2C sensors.
bool isHiTechnic(Device vDevice);
bool isLampOn(const InputPort& vPort);
/// The port's readings now; remembers raw and normalized, which a color sensor in full-color
/// mode leaves stale.
InputValues readInput(InputPort& vPort, std::chrono::microseconds vNow);

} // namespace Sim
