#pragma once

#include "firmware/brick_menu.h"
#include "firmware/firmware_modules.h"
#include "firmware/flash_file_system.h"
#include "firmware/input_port.h"
#include "vm/program.h"
#include "world/motor_model.h"
#include "world/motor_sync.h"

#include <ostrel/sim/virtual_brick.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

class RobotWorld;

constexpr int kOutputCount = 3;
constexpr int kInputCount = 4;
/// Mailbox queues: 0-9 the host writes, 10-19 the program answers into.
constexpr int kMessageQueues = 20;
/// The loudest volume the sound module plays at.
constexpr std::uint8_t kMostVolume = 4;
/// The sleep time-out's unit: the firmware keeps whole minutes.
constexpr std::uint32_t kSleepMinute = 60 * 1000;

/// Everything a virtual brick is and sees. The telegram handler is a function of this state,
/// the brick time and the telegram's bytes, and nothing else.
struct BrickState {
    BrickState();
    ~BrickState();
    BrickState(const BrickState&) = delete;
    BrickState& operator=(const BrickState&) = delete;

    std::array<MotorModel, kOutputCount> motors;
    MotorSync sync;
    std::array<InputPort, kInputCount> inputs;

    int batteryMillivolts = 7800;
    /// The firmware version GET FIRMWARE VERSION reports, e.g. 1.29 as {1, 29}.
    std::uint8_t firmwareMajor = 1;
    std::uint8_t firmwareMinor = 29;
    std::string name = "NXT";
    std::array<std::uint8_t, 6> bluetoothAddress{0x00, 0x16, 0x53, 0x0A, 0x7E, 0x51};
    FlashFileSystem flash;
    /// The running program's file name as it was asked for; empty when none runs.
    std::string runningProgram;
    /// The file handle the running program holds on its file.
    std::uint8_t programHandle = 0;
    /// The running program's interpreter, and the brick time it has run up to.
    std::unique_ptr<Vm::Program> program;
    std::chrono::microseconds programTime{0};
    /// How the last program ended: 0, or the firmware's status for the error that stopped it.
    int programError = 0;
    /// What the command module publishes of the last program it was asked to run: its status
    /// (ProgStatus) and file name, and when it ended (the interface shows how for a while).
    ProgramStatus programStatus = ProgramStatus::Idle;
    std::string programFileName;
    std::chrono::microseconds programEndedAt{0};
    /// How the last program ended, kept past what the interface shows; Idle before any did.
    ProgramStatus programEnding = ProgramStatus::Idle;
    std::array<std::deque<std::string>, kMessageQueues> mailboxes;
    /// The data log the running program writes, oldest entry first (30 at most).
    std::deque<std::vector<std::uint8_t>> datalog;
    /// The firmware modules' IO maps, by module id, made when first touched (see ioMapOf()).
    std::map<std::uint32_t, std::vector<std::uint8_t>> ioMaps;
    /// The loader's one module search: whether it is taken, its pattern, and the index in
    /// the module table it goes on from.
    bool moduleSearchOpen = false;
    std::string moduleSearchPattern;
    std::size_t moduleSearchNext = 0;
    /// Where the brick's menus stand, and what its screen was last drawn from.
    BrickMenu menu;
    /// The sleep time-out: the firmware keeps it in whole minutes, in one byte.
    std::uint32_t sleepLimitMs = 10 * 60 * 1000;
    /// The sound volume, 0-4: the sound and Ui modules each keep a copy.
    std::uint8_t volume = 4;
    /// Whether the Bluetooth chip is switched on.
    bool bluetoothOn = true;
    /// What DATALOG SET TIMES set last: the host's time, and the brick's tick when it came.
    std::uint32_t syncTime = 0;
    std::uint32_t syncTick = 0;
    std::chrono::microseconds lastKeepAlive{0};
    std::optional<Tone> lastTone;

    /// The receive buffer of the brick's own link, for callers that bring none.
    ReceiveBuffer receiveBuffer{};
    /// How many bytes of it the telegram being answered filled.
    std::size_t telegramLength = 0;
    /// The kind of link the telegram being answered came over: it bounds the reply.
    Channel channel = Channel::Usb;
    /// How far the motors have been integrated.
    std::chrono::microseconds modelTime{0};
    /// The robot's world, when one is loaded: the motors move it, it sets what the robot's
    /// sensors see. Counted each time one is loaded, so that a picture of its mat is redrawn.
    std::unique_ptr<RobotWorld> world;
    std::uint32_t worldLoads = 0;
};

/// Brings motors, sensors, I2C transfers and a running program up to brick time `vNow` (never
/// backwards). A program runs a millisecond at a time, the world moving on between them.
void advanceTo(BrickState& vState, std::chrono::microseconds vNow);
/// A pass of the firmware's input module over every port at `vNow`: after a change of the
/// world, so that the counting modes see it when it happened.
void sampleInputs(BrickState& vState, std::chrono::microseconds vNow);

/// SETINPUTMODE on `vPort`: the type and mode as configureInput() takes them, and an ultrasonic
/// sensor that now gets the port's 9 V starts measuring.
void setInputMode(BrickState& vState, int vPort, std::uint8_t vType, std::uint8_t vMode,
                  std::chrono::microseconds vNow);

/// The IO map of `vModule`, all of it, zeros until something writes it.
std::vector<std::uint8_t>& ioMapOf(BrickState& vState, const FirmwareModule& vModule);

/// A tone as the sound module plays it: the frequency held within what it can play (0 is
/// silence) and at least its shortest duration.
Tone makeTone(int vFrequency, int vDuration, std::chrono::microseconds vNow);

/// Centimetres from the ultrasonic sensor on `vPort` to its obstacle, with any approach.
double obstacleDistance(const BrickState& vState, int vPort);

} // namespace Sim
