#pragma once

#include <ostrel/export.h>
#include <ostrel/screen_bitmap.h>
#include <ostrel/serial_communication.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Ostrel {

/// The brick's four buttons, numbered as its user interface takes them from the host.
enum class BrickButton : std::uint8_t { Left = 1, Enter = 2, Right = 3, Exit = 4 };

/// "left", "right", "enter" or "exit"; nullopt for another word.
OSTREL_API std::optional<BrickButton> brickButtonNamed(const std::string& vName);
OSTREL_API const char* brickButtonName(BrickButton vButton);

/// The brick's screen and buttons from the host: takes a screenshot of the LCD and presses a
/// button for the brick's own menus.
///
/// A screenshot reads the display module's screen memory through READ IO MAP, in as few
/// exchanges as the link's telegram size allows (15 over USB, whose replies carry at most 55
/// bytes of an IO map; 7 over Bluetooth, 119 bytes a reply). What it shows is the memory the firmware copies to the LCD every
/// 17 ms, so a screenshot may catch a screen half redrawn.
///
/// Failures are results (nullopt or false) with the reason in the transport's lastOutcome().
///
/// Thread safety: as the transport it shares.
class OSTREL_API Screen {
public:
    explicit Screen(std::shared_ptr<Comm::SerialCommunication> vCommunication);

    /// What the LCD shows now.
    std::optional<ScreenBitmap> read();

    /// One press and release of `vButton`, as the brick's menus see it: the firmware's user
    /// interface takes a button from its IO map when no real button is held, so it clicks,
    /// resets the sleep timer and acts as for a finger. The button module's state bytes are no
    /// way in: that module rewrites them from the hardware every 2 ms. A running program that
    /// reads the button module does not see the press; the menus, and the exit button that
    /// stops a program, do.
    bool press(BrickButton vButton);

private:
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
};

} // namespace Ostrel
