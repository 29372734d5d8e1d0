#pragma once

#include <ostrel/sim/telegram_handler.h>

#include <chrono>
#include <optional>
#include <string>

namespace Serve {

/// How fast a served virtual brick answers: as a real brick over USB or Bluetooth would, or as
/// fast as it can. Programs written for real bricks rely on that pace (a fixed number of polls
/// outlasting an I2C transfer, for instance).
struct Pace {
    /// Brick time a telegram takes before the next one can start.
    std::chrono::microseconds telegram{0};
    /// Further time before a reply reaches the client, counted from the telegram's start.
    std::chrono::microseconds reply{0};
    /// Time each byte on the wire (length bytes included) takes, both ways, on top of the
    /// above: what a link slow enough to feel its bytes adds for a longer telegram.
    std::chrono::nanoseconds perByte{0};
    /// The link the brick is reached over, which bounds its telegrams and replies: 64 bytes
    /// over USB (a longer telegram is refused), 128 over Bluetooth.
    Sim::Channel channel = Sim::Channel::Bluetooth;
};

/// One telegram per 1 ms cycle; a reply comes no sooner than 1 ms after its request; telegrams
/// and replies of at most 64 bytes, as a USB brick takes them.
constexpr Pace kUsbPace{std::chrono::microseconds(1000), std::chrono::microseconds(0),
                        std::chrono::nanoseconds(0), Sim::Channel::Usb};
/// About 30 ms for every change of direction: 30 ms for a telegram, 30 more for its reply; and
/// each byte crosses the brick's serial line to its Bluetooth module (460.8 kbaud, 10 bits a
/// byte: 21.7 us), so a full 130-byte frame costs 2.8 ms more than an empty one.
constexpr Pace kBluetoothPace{std::chrono::microseconds(30000), std::chrono::microseconds(30000),
                              std::chrono::nanoseconds(21701)};
/// As fast as the computer goes (benchmarks).
constexpr Pace kNoPace{};

/// "usb", "bluetooth" or "none"; nullopt for anything else.
std::optional<Pace> parsePace(const std::string& vName);

} // namespace Serve
