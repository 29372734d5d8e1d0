#pragma once

#include <ostrel/export.h>
#include <ostrel/sim/clock.h>
#include <ostrel/sim/telegram_handler.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Sim {

struct BrickState;

/// What is plugged into an input port of the virtual brick.
enum class Device { None, Touch, Light, Sound, Color, Ultrasonic };

/// A tone the brick was asked to play.
struct Tone {
    int frequency = 0;                      ///< Hz after the firmware's clamping (0: silence).
    int duration = 0;                       ///< ms after the firmware's clamping.
    std::chrono::microseconds startedAt{0}; ///< Brick time when the request arrived.
    bool stopped = false;                   ///< STOPSOUNDPLAYBACK came after it.
};

/// What an output port is doing, as the firmware counts it.
struct MotorReading {
    int power = 0;             ///< As last sent (may lie beyond +-100).
    std::uint8_t runState = 0; ///< Actual run state (0x00 once a tacho limit is reached).
    std::int32_t tachoCount = 0;
    std::int32_t blockTachoCount = 0;
    std::int32_t rotationCount = 0;
    double speed = 0; ///< Degrees per second.
};

/// What an input port holds and reads now, without disturbing it: the device and what it
/// sees, and what GETINPUTVALUES would report.
struct InputReading {
    Device device = Device::None;
    std::uint8_t type = 0; ///< Input type the brick was given.
    std::uint8_t mode = 0; ///< Input mode the brick was given.
    bool valid = false;
    std::uint16_t raw = 0;
    std::uint16_t normalized = 0;
    std::int16_t scaled = 0;
    // What the device sees.
    bool pressed = false;
    int reflected = 0;   ///< Percent.
    int ambient = 0;     ///< Percent.
    int sound = 0;       ///< Percent.
    int color = 0;       ///< 1 black ... 6 white.
    int intensity = 0;   ///< Percent.
    double distance = 0; ///< Centimetres to the obstacle, with any approach.
};

/// A simulated NXT brick that answers telegrams byte for byte like firmware 1.29: three motors,
/// four input ports with touch, light, sound, color or ultrasonic sensors, the I2C bus, the
/// battery, the name and the Bluetooth module's identity.
///
/// The world around it (which device sits on which port, what the sensors see, the battery) is
/// set through the methods below or through applyWorldCommand(). Ports are counted as the
/// brick does: inputs 0-3, outputs 0-2. A setter given a port out of range or a value the
/// world cannot take changes nothing and returns false.
///
/// Thread safety: every method may be called from any thread; calls are served one at a time
/// under a lock of this brick's own. Separate bricks share nothing.
class OSTREL_API VirtualBrick : public TelegramHandler {
public:
    /// A brick on a clock that follows real time.
    VirtualBrick();
    /// A brick on the caller's clock (a ManualClock in tests).
    explicit VirtualBrick(std::shared_ptr<Clock> vClock);
    ~VirtualBrick() override;
    VirtualBrick(const VirtualBrick&) = delete;
    VirtualBrick& operator=(const VirtualBrick&) = delete;

    std::size_t handleTelegram(const std::uint8_t* vTelegram, std::size_t vLength,
                               std::uint8_t* vReply) override;

    std::shared_ptr<Clock> clock() const;

    // The world.
    bool plug(int vPort, Device vDevice);
    bool setPressed(int vPort, bool vPressed);
    /// Percent of full scale seen with the lamp on (reflected) and off (ambient).
    bool setLight(int vPort, int vReflected, int vAmbient);
    bool setSound(int vPort, int vPercent);
    /// Color number 1 black, 2 blue, 3 green, 4 yellow, 5 red, 6 white; intensity in percent
    /// (what the lamp modes read).
    bool setColor(int vPort, int vColor, int vIntensity);
    /// Centimetres to the obstacle, 0-255 (255: no echo). Restarts any approach from here.
    bool setDistance(int vPort, double vCentimetres);
    /// From now on the obstacle comes 1 cm closer for every `vDegreesPerCm` degrees output
    /// `vMotor` turns forward (and recedes when it turns backward). A non-positive rate stops it.
    bool setApproach(int vPort, int vMotor, double vDegreesPerCm);
    bool setBatteryMillivolts(int vMillivolts);
    /// At most 15 bytes.
    bool setName(const std::string& vName);
    void setBluetoothAddress(const std::array<std::uint8_t, 6>& vAddress);
    void setFreeFlash(std::uint32_t vBytes);

    // What can be observed.
    Device device(int vPort) const;
    /// Whether a light or color sensor's lamp is lit by the port's input type.
    bool isLampOn(int vPort) const;
    double distance(int vPort) const;
    MotorReading motor(int vPort) const;
    /// An empty reading for a port out of range.
    InputReading input(int vPort) const;
    std::optional<Tone> lastTone() const;
    std::string name() const;
    int batteryMillivolts() const;
    std::array<std::uint8_t, 6> bluetoothAddress() const;

private:
    std::shared_ptr<Clock> lClock;
    mutable std::mutex lMutex;
    std::unique_ptr<BrickState> lState;
};

} // namespace Sim
