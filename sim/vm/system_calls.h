#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Sim {

struct BrickState;

namespace Vm {

class Dataspace;

/// The system calls a program makes through SYSCALL: files, sound, the screen, buttons, I2C,
/// mailboxes, IO maps and the brick's clocks. Each answers in its arguments as the firmware
/// does; a call ends the program only where the firmware's would.
class SystemCalls {
public:
    /// `vStartTick` is the brick's millisecond count when the program started.
    explicit SystemCalls(std::uint32_t vStartTick);

    /// Makes call `vCall` at brick millisecond `vTick`. `vArg` are the entries of its
    /// cluster's members, of the kinds callShapeOf() names (checked when the program loaded);
    /// an array among them that holds no storage ends the program with kErrInstr.
    int call(Dataspace& vData, BrickState& vState, std::uint32_t vTick, std::uint16_t vCall,
             const std::uint16_t* vArg);

    /// Whether the program has drawn on the screen (which then shows its drawing).
    bool hasDrawn() const { return lDrew; }
    /// Closes the files the program left open, a data file cut down to what was written.
    void closeFiles(BrickState& vState);

private:
    int fileCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                 const std::uint16_t* vArg);
    int screenCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                   const std::uint16_t* vArg);
    int soundCall(Dataspace& vData, BrickState& vState, std::uint32_t vTick, std::uint16_t vCall,
                  const std::uint16_t* vArg);
    int lowSpeedCall(Dataspace& vData, BrickState& vState, std::uint32_t vTick, std::uint16_t vCall,
                     const std::uint16_t* vArg);
    int messageCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                    const std::uint16_t* vArg);
    int ioMapCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                  const std::uint16_t* vArg);
    /// The first drawing takes the screen over from the brick's menus, cleared.
    void prepareScreen(BrickState& vState, std::uint32_t vOptions);

    std::uint32_t lStartTick;
    std::uint32_t lRandom;
    bool lDrew = false;
    /// The files the program opened, by loader handle: 'r' or 'w' and the name it gave, as
    /// the command module keeps them to resolve a name to its handle; 0 for none.
    std::array<char, 16> lFileModes{};
    std::array<std::string, 16> lFileNames;
};

} // namespace Vm
} // namespace Sim
