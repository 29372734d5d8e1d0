#pragma once

#include "brick_view.h"

#include <ostrel/block.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Web {

/// Where the live page gets its brick from: a virtual brick read directly, or a real brick
/// polled over its link.
class BrickStateSource {
public:
    virtual ~BrickStateSource() = default;

    /// Reads the brick now. Called from one thread at a time.
    virtual BrickView read() = 0;

    /// How long to wait between reads while a page is open. A real link's reads cost the
    /// brick exchanges it owes the programs it serves, so it asks for a modest pace.
    virtual std::chrono::milliseconds readInterval() const = 0;

    /// Presses one of the brick's buttons ("left", "right", "enter" or "exit") as a finger
    /// would; returns "" or why it could not. May be called from any thread.
    virtual std::string pressButton(const std::string& vButton) {
        (void)vButton;
        return "this brick's buttons cannot be reached";
    }

    /// A PNG of the robot world's mat (see MatView), empty when there is none. May be called
    /// from any thread.
    virtual std::vector<std::uint8_t> matPicture() { return {}; }

    /// Whether the page may drive the brick's robot with a pilot (movePilot()).
    virtual bool hasPilot() const { return false; }

    /// Starts a pilot move ("travel 200", "rotate 90", "arc 200 90", "square 200", "stop"; see
    /// PilotRunner); returns "" or why not. May be called from any thread.
    virtual std::string movePilot(const std::string& vLine) {
        (void)vLine;
        return "this brick's robot is driven with `ostrel pilot`, not from the page";
    }

    /// How the last pilot move went.
    virtual std::string pilotStatus() const { return ""; }

    /// Runs `vAction` on a Block over the brick's link (taking its turn with the programs the
    /// link serves); returns what it returns ("" or why it failed). May be called from any
    /// thread.
    virtual std::string onBrick(const std::function<std::string(Ostrel::Block&)>& vAction) {
        (void)vAction;
        return "this brick's motors cannot be reached";
    }

    /// Whether changeWorld() can do anything: only a virtual brick has a world.
    virtual bool hasWorld() const { return false; }

    /// Applies one world line (see Sim::applyWorldCommand) with the checks a console line
    /// gets; returns "" or why nothing changed. May be called from any thread.
    virtual std::string changeWorld(const std::string& vLine) {
        (void)vLine;
        return "this brick has no world to change";
    }
};

} // namespace Web
