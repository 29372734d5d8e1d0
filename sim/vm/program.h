#pragma once

#include "vm/code.h"
#include "vm/dataspace.h"
#include "vm/port_fields.h"
#include "vm/rxe_image.h"
#include "vm/scheduler.h"
#include "vm/system_calls.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Sim {

struct BrickState;

namespace Vm {

/// A running .rxe program: the firmware's bytecode interpreter with its clump scheduler.
///
/// The brick's command module runs a program one millisecond at a time: it wakes the clumps
/// whose wait is over, then runs the clump at the head of the queue for up to its priority's
/// count of instructions (20) before the next one gets its turn, until the millisecond is used
/// up. Here a millisecond holds a fixed count of instructions, so a program runs the same on
/// every host and on a manual clock.
class Program {
public:
    /// Instructions a brick millisecond holds.
    static constexpr int kInstructionsPerTick = 100;

    enum class State { Running, Finished, Failed };

    /// Takes over a loaded image; `vTick` is the brick's millisecond count at the start.
    explicit Program(RxeImage vImage, std::uint32_t vTick);

    /// Runs brick millisecond `vTick` with up to `vBudget` instructions.
    State runTick(BrickState& vState, std::uint32_t vTick, int vBudget = kInstructionsPerTick);

    State state() const { return lState; }
    /// The firmware status the program failed with (0 while it runs or after a clean end).
    int error() const { return lError; }
    std::uint64_t instructionCount() const { return lExecuted; }
    /// Whether the program has drawn on the screen (which then shows its drawing).
    bool hasDrawn() const { return lCalls.hasDrawn(); }

    /// The scalar at dataspace entry `vId`, as a number; nullopt for another kind of entry.
    std::optional<double> number(std::size_t vId) const { return lData.number(vId); }
    /// The string (a byte array up to its NUL) at dataspace entry `vId`.
    std::optional<std::string> text(std::size_t vId) const { return lData.text(vId); }

    /// What the command module does with the files a program left open when it ends: closes
    /// them, a data file cut down to what was written to it.
    void closeFiles(BrickState& vState) { lCalls.closeFiles(vState); }

private:
    Code lCode;
    Dataspace lData;
    Scheduler lClumps;
    PortFields lPorts;
    SystemCalls lCalls;
    State lState = State::Running;
    int lError = kNoError;
    std::uint64_t lExecuted = 0;
};

} // namespace Vm
} // namespace Sim
