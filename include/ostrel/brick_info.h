#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Ostrel {

/// The versions a brick reports: of the protocol it speaks and of its firmware (1.29 is
/// firmware major 1, minor 29).
struct Versions {
    int protocolMajor = 0;
    int protocolMinor = 0;
    int firmwareMajor = 0;
    int firmwareMinor = 0;
};

/// Everything GET DEVICE INFO tells about a brick, from one exchange.
struct DeviceInfo {
    std::string name;                               ///< UTF-8, at most 15 characters on the brick.
    std::array<std::uint8_t, 6> bluetoothAddress{}; ///< Most significant byte first.
    std::uint32_t signalStrength = 0; ///< The Bluetooth link quality field (0 on firmware 1.29).
    std::uint32_t freeFlash = 0;      ///< Bytes of flash left for files.
};

/// Where the program a brick was last asked to run stands, as its command module publishes it.
/// How a program ended stays published only while the brick's screen shows it (1.5 s, or
/// until a button is pressed); the status is Idle after that, or before any program.
enum class ProgramStatus : std::uint8_t {
    Idle = 0,
    Ended = 1, ///< It came to its end.
    Running = 2,
    Failed = 3,  ///< It stopped on an error, or could not be loaded.
    Stopped = 4, ///< STOPPROGRAM or the exit button stopped it.
};

/// The command module's word on the last program: its status and its file name (empty when
/// the brick ran none since it was switched on).
struct ProgramState {
    ProgramStatus status = ProgramStatus::Idle;
    std::string name;
};

/// Which of its two command buffers a brick's running program fills for the host to poll.
enum class PollBuffer : std::uint8_t { Poll = 0, HighSpeed = 1 };

} // namespace Ostrel
