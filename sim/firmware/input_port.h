#pragma once

#include "firmware/i2c_port.h"
#include "world/hitechnic_device.h"
#include "world/sensor_model.h"
#include "world/ultrasonic_device.h"

#include <ostrel/sim/virtual_brick.h>

#include <chrono>
#include <cstdint>
#include <memory>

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

    // What the firmware's input module holds for the port: the type and mode it was given, and
    // the values it last computed, which stay as they are while it computes nothing (an empty
    // or low-speed port, a port still settling).
    std::uint8_t type = 0;
    std::uint8_t mode = 0;
    std::chrono::microseconds validFrom{0};
    std::uint16_t lastRaw = 0;
    std::uint16_t lastNormalized = 0;
    std::int16_t lastScaled = 0;
    bool lastBoolean = false;
    int edgeCount = 0; ///< Edges towards the next period in the period-counter mode.
    /// Until then a change of the boolean is not counted: the counting modes' debounce.
    std::chrono::microseconds countsFrom{0};

    I2cPort i2c;
    UltrasonicDevice sonar;
    HiTechnicDevice hitechnic;
    HiTechnicWorld hitechnicWorld;
    /// The catalogue's sensor plugged in (Device::Model); shared by copies of the port, which
    /// only read it.
    std::shared_ptr<SensorModel> model;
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
/// What starting or stopping a program does to a port: no sensor, raw mode, raw, normalized and
/// scaled values 0, the valid flag clear until the port has settled.
void resetInput(InputPort& vPort, std::chrono::microseconds vNow);
/// One pass of the firmware's input module over the port at `vNow`: with a valid flag and a type
/// it computes, the values from what the device sees. The firmware does this every millisecond;
/// the world only changes when told to, so a pass before and after each change and before each
/// reading sees every edge the counting modes count.
void sampleInput(InputPort& vPort, std::chrono::microseconds vNow);
bool isInputValid(const InputPort& vPort, std::chrono::microseconds vNow);
bool isLowSpeedType(std::uint8_t vType);
/// The low-speed type that also powers the port with 9 V, which the ultrasonic sensor needs.
bool isNineVoltType(std::uint8_t vType);
/// Whether the device is one of the HiTechnic I2C sensors.
bool isHiTechnic(Device vDevice);
bool isLampOn(const InputPort& vPort);
/// The port's readings now (after a pass of sampleInput()).
InputValues readInput(InputPort& vPort, std::chrono::microseconds vNow);

} // namespace Sim
