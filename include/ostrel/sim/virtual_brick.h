#pragma once

#include <ostrel/export.h>
#include <ostrel/sim/clock.h>
#include <ostrel/sim/telegram_handler.h>
#include <ostrel/sim/world.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

struct BrickState;

/// What is plugged into an input port of the virtual brick.
enum class Device {
    None,
    Touch,
    Light,
    Sound,
    Color,
    Ultrasonic,
    Compass,        ///< HiTechnic Compass, I2C address 0x02.
    Accelerometer,  ///< HiTechnic Acceleration / Tilt sensor, 0x02.
    IrSeeker,       ///< HiTechnic IR Seeker V2, 0x10.
    HiTechnicColor, ///< HiTechnic Color sensor V2, 0x02.
    Model,          ///< A sensor of the brick's catalogue, plugged by name (InputReading::model).
};

/// One thing a catalogue sensor senses, as the world set it.
struct SensedQuantity {
    std::string word; ///< The world line that sets it: "rate".
    double value = 0;
    double low = 0;
    double high = 0;
    std::string unit;
};

/// The brick's four buttons, numbered as its user interface takes a press from a host.
enum class Button : std::uint8_t { Left = 1, Enter = 2, Right = 3, Exit = 4 };

/// The 100 x 64 screen as the display module holds it: 8 pages of 100 columns, one byte per
/// 8 pixels of a column, bit 0 at the top.
using ScreenPages = std::array<std::uint8_t, 800>;

/// A tone or sound file the brick was asked to play.
struct Tone {
    int frequency = 0;                      ///< Hz after the firmware's clamping (0: silence).
    int duration = 0;                       ///< ms after the firmware's clamping.
    std::chrono::microseconds startedAt{0}; ///< Brick time when the request arrived.
    bool stopped = false;                   ///< STOPSOUNDPLAYBACK came after it.
    std::string file;                       ///< The sound file played; empty for a tone.
    bool loop = false;                      ///< The sound file plays over and over.
};

/// Where the program the brick was last asked to run stands, numbered as the command module
/// publishes it: none asked for (or the end shown and done with), running, or how it ended.
enum class ProgramStatus : std::uint8_t {
    Idle = 0,
    Ended = 1,
    Running = 2,
    Failed = 3,
    Stopped = 4
};

/// How the last program the brick ran came to its end.
struct ProgramEnding {
    std::string name;
    ProgramStatus status = ProgramStatus::Ended; ///< Ended, Failed or Stopped.
    /// For a failure, the command module's status: -1 bad arguments ... -6 bad pointer.
    int error = 0;
    std::string reason; ///< The failure in words; empty for another end.
};

/// How a file lies in flash: linear (one unbroken stretch, as programs need), plain, or a
/// data-log file a program can append to.
enum class FileKind { Plain, Linear, Data };

/// One file in the brick's flash.
struct FlashFile {
    std::string name;
    FileKind kind = FileKind::Plain;
    std::uint32_t size = 0;             ///< As given when it was opened for writing.
    std::vector<std::uint8_t> contents; ///< For a data file, the bytes written to it so far.
};

/// What an output port is doing, as the firmware counts it.
struct MotorReading {
    int power = 0;             ///< As last sent (may lie beyond +-100).
    std::uint8_t runState = 0; ///< Actual run state (0x00 once a tacho limit is reached).
    std::int32_t tachoCount = 0;
    std::int32_t blockTachoCount = 0;
    std::int32_t rotationCount = 0;
    double speed = 0; ///< Degrees per second.
    int load = 0;     ///< Percent of its reach the world takes from the motor (100: blocked).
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
    // What a HiTechnic sensor sees.
    int heading = 0;                   ///< Compass: degrees clockwise from magnetic north.
    std::array<int, 3> acceleration{}; ///< Accelerometer: x, y, z in 1/200 g.
    int infraredDirection = 0;         ///< IR Seeker: 0 none, 1 (far left) to 9 (far right).
    int infraredStrength = 0;          ///< IR Seeker: 0-255 at the detector facing the source.
    std::array<int, 3> rgb{};          ///< Color sensor: red, green, blue, 0-255 each.
    // What a catalogue sensor (Device::Model) is and senses.
    std::string model; ///< Its name in the catalogue: "gyro".
    std::vector<SensedQuantity> sensed;
    std::vector<std::string> heard; ///< What it was told that the world can see.
};

/// A simulated NXT brick that answers telegrams byte for byte like firmware 1.29: three motors,
/// four input ports with touch, light, sound, color or ultrasonic sensors or HiTechnic I2C
/// sensors, the I2C bus, the battery, the name and the Bluetooth module's identity, the flash
/// file system with its 16 handles, programs (.rxe files run by its bytecode interpreter), mailboxes, sound
/// files, the sleep limit, and the firmware modules' IO maps.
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

    std::size_t handleTelegram(ReceiveBuffer& vBuffer, const std::uint8_t* vTelegram,
                               std::size_t vLength, std::uint8_t* vReply) override;
    /// As above, over the brick's own link (one receive buffer shared by every caller).
    std::size_t handleTelegram(const std::uint8_t* vTelegram, std::size_t vLength,
                               std::uint8_t* vReply);

    std::shared_ptr<Clock> clock() const;

    // The world.
    bool plug(int vPort, Device vDevice);
    /// Plugs a sensor of the brick's catalogue (sensorModels()) by name; false for a name not
    /// in it.
    bool plug(int vPort, const std::string& vModel);
    /// Sets what the catalogue sensor on `vPort` senses (its quantity `vWord`); false when
    /// there is none there with such a quantity, or the value is out of its range.
    bool setSensed(int vPort, const std::string& vWord, double vValue);
    /// The names of the sensors in the brick's catalogue.
    static std::vector<std::string> sensorModels();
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
    /// What a HiTechnic Compass reads: degrees clockwise from magnetic north, 0-359.
    bool setHeading(int vPort, int vDegrees);
    /// What a HiTechnic Accelerometer reads on each axis, in 1/200 g (-512 to 511).
    bool setAcceleration(int vPort, int vX, int vY, int vZ);
    /// An infrared source before a HiTechnic IR Seeker: direction 0 (none) or 1 (far left) to
    /// 9 (far right), strength 0-255 at the detector facing it.
    bool setInfrared(int vPort, int vDirection, int vStrength);
    /// The color before a HiTechnic Color sensor, red, green and blue 0-255.
    bool setRgb(int vPort, int vRed, int vGreen, int vBlue);
    /// Takes `vPercent` (0-100) of the speed output `vMotor` can reach; 100 blocks its shaft.
    bool setLoad(int vMotor, int vPercent);
    bool setBatteryMillivolts(int vMillivolts);
    /// The firmware version the brick reports (1.29 unless set), each part 0-255: an older
    /// brick for a host to notice. Only the number changes; the brick still answers as 1.29.
    bool setFirmwareVersion(int vMajor, int vMinor);
    /// At most 15 bytes.
    bool setName(const std::string& vName);
    void setBluetoothAddress(const std::array<std::uint8_t, 6>& vAddress);
    /// Resizes the flash so that this much of it is free with the files it holds.
    void setFreeFlash(std::uint32_t vBytes);
    /// How long the brick stays on without a command before it sleeps, in ms (0: never);
    /// KEEPALIVE answers it.
    void setSleepLimit(std::uint32_t vMilliseconds);

    // The world the robot lives in (docs/world.md): a mat, walls, zones and a robot whose
    // wheels the motors turn and whose sensors see the mat and the walls.
    /// Loads a world: one built in, by name (builtInWorlds()), or a world file, by path.
    /// Returns "" or why not ("maze.world:12: unknown colour 'pink'"), and then nothing
    /// changes. The robot stands at the world's start, its sensors plugged into their ports;
    /// from then on the world sets what those ports see, and the world lines for the other
    /// ports keep working.
    std::string loadWorld(const std::string& vNameOrPath);
    /// The same from a world file's text; `vSource` names it in messages, `vDirectory` is
    /// where its `image` is looked for.
    std::string loadWorldText(const std::string& vText, const std::string& vSource,
                              const std::string& vDirectory = "");
    /// Takes the world away: the ports keep what they saw last, the motors run free.
    void clearWorld();
    bool hasWorld() const;
    /// The robot's pose; nullopt without a world.
    std::optional<RobotPose> robotPose() const;
    /// Puts the robot down at `vPose`, its path and zone visits begun anew; false without a
    /// world or off the mat.
    bool placeRobot(const RobotPose& vPose);
    /// The robot back at the world's start, the cans where they began, its path forgotten.
    bool resetWorld();
    /// Lifted, the robot stays where it is while its wheels turn freely (the world's pause);
    /// false without a world.
    bool liftRobot(bool vLifted);
    /// Each time the robot's centre came into a zone, in order, since the world was loaded or
    /// reset or the robot placed; where it was put down counts.
    std::vector<ZoneVisit> zoneVisits() const;
    /// The robot's path since the world was loaded, reset or the robot placed: all of it, or
    /// its latest `vLatest` points.
    std::vector<PathPoint> robotPath(std::size_t vLatest = SIZE_MAX) const;
    /// The world as a picture needs it; nullopt without a world.
    std::optional<WorldLayout> worldLayout() const;
    /// A PNG of the mat, its longer side at most `vLongest` pixels, with the walls, blocks,
    /// cans and zones drawn on it and, with `vWithPath`, the robot's path and the robot;
    /// empty without a world.
    std::vector<std::uint8_t> worldPng(int vLongest, bool vWithPath) const;

    // The running program's side.
    /// Starts a program file in flash as STARTPROGRAM does; false when there is no such file.
    /// True for any file that exists, as the brick answers, though only a linear .rxe or .rtm
    /// runs, and only when no program runs yet.
    bool runProgram(const std::string& vName);
    /// Stops the running program; false when none runs.
    bool stopProgram();
    /// The running program's file name; empty when none runs.
    std::string currentProgram() const;
    /// How the last program ended (or failed to start); nullopt while one runs or before any
    /// ran. It stays until the next program starts.
    std::optional<ProgramEnding> lastProgram() const;
    /// Posts a message (at most 58 bytes) into queue 10-19 for the host to read; false when
    /// no program runs or the queue or message is out of range. A full queue (5) drops its
    /// oldest message.
    bool postMessage(int vQueue, const std::string& vMessage);
    /// What waits in queue 0-19, oldest first (0-9: what the host wrote).
    std::vector<std::string> messages(int vQueue) const;

    /// Puts a whole file into flash; false when the name is taken (in any case) or over 19
    /// characters, or space lacks.
    bool putFile(const std::string& vName, const std::vector<std::uint8_t>& vContents);
    /// The files in flash, in the order they were written.
    std::vector<FlashFile> files() const;
    /// How many of the brick's 16 handles are open.
    int openHandles() const;

    // The screen and buttons.
    /// What the screen shows now: the brick's menus, or what a host drew over them.
    ScreenPages screen();
    /// One press of a button, as a finger gives it: the menus move, enter on a program in
    /// the software files runs it, exit stops a running program.
    void press(Button vButton);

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
    std::uint32_t freeFlash() const;
    std::uint32_t sleepLimit() const;
    /// The sound volume, 0 (off) to 4, as SET PROPERTY last set it.
    int volume() const;

private:
    std::shared_ptr<Clock> lClock;
    mutable std::mutex lMutex;
    std::unique_ptr<BrickState> lState;
};

} // namespace Sim
