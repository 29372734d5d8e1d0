#pragma once

#include <ostrel/export.h>
#include <ostrel/input_values.h>
#include <ostrel/serial_communication.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace Ostrel {

/// The sensor type codes: what is plugged into an input port.
namespace SensorType {
constexpr int kNone = -1;
constexpr int kLightActive = 800;   ///< Light sensor, lamp on.
constexpr int kLightInactive = 801; ///< Light sensor, lamp off.
constexpr int kTouch = 802;
constexpr int kSoundDb = 803;
constexpr int kSoundDba = 804;
constexpr int kUltrasonic = 805;
constexpr int kColorFull = 806; ///< Color sensor telling colors apart (1 black to 6 white).
constexpr int kColorRed = 807;  ///< Color sensor, red lamp.
constexpr int kColorGreen = 808;
constexpr int kColorBlue = 809;
constexpr int kColorNone = 810; ///< Color sensor, lamp off.
} // namespace SensorType

/// The input setting a sensor type code stands for: the input type and input mode bytes the
/// brick's SETINPUTMODE takes.
struct SensorMapping {
    std::uint8_t inputType;
    std::uint8_t inputMode;

    bool operator==(const SensorMapping& vOther) const {
        return inputType == vOther.inputType && inputMode == vOther.inputMode;
    }
};

/// One sensor on one input port of a brick (0 to 3 for sensor ports 1 to 4).
///
/// The caller names what is plugged in with a sensor type code (SensorType); the sensor sends
/// the matching input setting once it has a port and a transport, normally when a Block
/// attaches it. The port is not checked: -1 goes out as 0xFF.
///
/// Results: -1 for a code not in the table, for a reading the sensor cannot take, and for any
/// operation that would send a request on a sensor with no transport (never attached, no
/// setCommunication); such operations send nothing. A result other than -1 says the request
/// was handed to the transport, not that the brick obeyed (the transport's lastOutcome() tells
/// whether the exchange worked). A reply the brick does not send reads as bytes of 0x01.
///
/// Thread safety: several threads may use one sensor, and the Block and devices that share its
/// transport, at once (see Block); its setters are not called while another thread uses it.
class OSTREL_API Sensor {
public:
    /// How long readValid() waits for a port to settle by default: more than the 400 ms a
    /// brick takes for a color type.
    static constexpr std::chrono::milliseconds kSettleBound{1000};

    /// A sensor on no port (-1), with no sensor type code and no transport.
    Sensor();

    /// Sets the input port; sends nothing. Always 1.
    int setPort(int vPort);
    /// Replaces the sensor's share of a transport; sends nothing. Always 1.
    int setCommunication(std::shared_ptr<Comm::SerialCommunication> vCommunication);

    /// The input setting for a sensor type code, or none for a code not in the table.
    std::optional<SensorMapping> getSensorMapping(int vSensorType) const;
    /// Stores the sensor type code and, with a port and a transport, sends its input setting.
    /// -1: code not in the table, nothing changes; 1: stored, nothing sent (no port or no
    /// transport); 2: stored and sent.
    int setSensorType(int vSensorType);
    /// The stored sensor type code, -1 for none.
    int getSensorType() const;

    /// Switches a light sensor's lamp on (801 becomes 800); does nothing for other codes.
    void enableLight();
    /// Switches a light sensor's lamp off (800 becomes 801); does nothing for other codes.
    void disableLight();
    /// Switches a color sensor to another of the codes 806 to 810; does nothing for other codes
    /// or for the code already set.
    void changeColor(int vColorValue);

    /// The reading for the sensor type code: touch 1 pressed or 0; light, sound and color the
    /// brick's scaled value (0 to 100, or the color number for 806); ultrasonic the distance in
    /// cm (255 no echo). -1 when the code has no reading, or without a transport.
    ///
    /// The ultrasonic distance is the sensor's measurement at the time of the call, never one
    /// left over from an earlier call: one I2C transfer is started and waited for. -1 at once
    /// when the brick refuses the port, reports a bus error (no sensor answering) or does not
    /// reply; -1 when the transfer has not ended within about a second of the brick's time
    /// (the port still settling after a new input type is waited out within it).
    int getValue();
    /// The reading getValue() gives, with its standing: NotYetValid (and no number) while the
    /// brick's valid flag is still clear after a change of the input type, NoReading where
    /// getValue() gives -1 or the exchange failed.
    SensorReading read();
    /// All the brick reports about the sensor's port: valid flag, type, mode, raw, normalized
    /// and scaled values. None without a transport or when the exchange failed (the
    /// transport's lastOutcome() says why; brick status 0xC0 for a port out of range).
    std::optional<InputValues> getInputValues();
    /// getInputValues() once the brick's valid flag is set: asked again every 10 ms of the
    /// link's brickTime() while the flag is clear, for at most `vBound` of that time (a brick
    /// settles a port within 400 ms of a new input type; an in-process virtual brick's manual
    /// clock is moved on). The last values, flag still clear, when the port has not settled by
    /// then; none as for getInputValues().
    std::optional<InputValues> getValidInputValues(std::chrono::milliseconds vBound = kSettleBound);
    /// read() that waits for the valid flag as getValidInputValues() does: NotYetValid only when
    /// the port has not settled within `vBound`. What the convenience paths read, so that a
    /// value left from before the input type changed is never taken for the sensor's reading.
    SensorReading readValid(std::chrono::milliseconds vBound = kSettleBound);
    /// Sets the port's scaled value back to 0 (RESETINPUTSCALEDVALUE): what the counting modes
    /// count starts again. True when the brick confirmed it; false without a transport or when
    /// the brick refused (see lastOutcome()).
    bool resetScaledValue();

    /// The number of bytes the low-speed (I2C) port holds ready (0 to 255); -1 without a
    /// transport.
    int LSGetStatus();
    /// Puts the ultrasonic sensor into continuous measuring. Does nothing without a transport.
    void enableSonar();
    /// Switches the ultrasonic sensor's measuring off. Does nothing without a transport.
    void disableSonar();

private:
    // read() without a bound, readValid() with one.
    SensorReading readingOf(std::optional<std::chrono::milliseconds> vSettleBound);

    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    int lPort = -1;
    int lSensorType = SensorType::kNone;
};

} // namespace Ostrel
