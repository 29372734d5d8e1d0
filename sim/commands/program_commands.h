#pragma once

#include "firmware/brick_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

/// A MESSAGEREAD reply telegram (0x02 first) that came in: a successful one carrying a message
/// of 1-59 bytes ending in NUL goes into the queue it names, as MESSAGEWRITE would put it;
/// anything else is dropped without a word.
void takeMessageReply(BrickState& vState, const std::uint8_t* vIn);

/// STARTPROGRAM: false when no file in flash matches `vName`. Otherwise the brick's menu takes
/// the file: a linear .rxe or .rtm runs as the program (motors and sensors reset) unless one
/// runs already, an .rso plays, anything else does nothing.
bool startProgram(BrickState& vState, const std::string& vName, std::chrono::microseconds vNow);
/// Stops the running program, resetting motors and sensors; false when none runs.
bool stopProgram(BrickState& vState, std::chrono::microseconds vNow);
/// Ends the running program, if any, as `vHow` (Ended, Failed with the command module's
/// status `vError`, or Stopped): motors and sensors reset, and the end published and shown.
void endProgram(BrickState& vState, std::chrono::microseconds vNow, ProgramStatus vHow, int vError);
/// How long the brick's interface shows how a program ended before it goes back to its menus
/// and the command module's status back to idle.
constexpr std::chrono::milliseconds kEndShownFor{1500};
/// The interface done showing a program's end by `vNow`: the status goes back to idle.
void settleProgramStatus(BrickState& vState, std::chrono::microseconds vNow);
/// The failure a command module status stands for, in words.
const char* describeProgramError(int vError);
/// Lays the program's status and file name into the command module's IO map, where the
/// firmware keeps them.
void publishProgramStatus(BrickState& vState, std::vector<std::uint8_t>& vCommandMap);
/// Runs the program's millisecond ending at `vNow`; a program that ends or fails stops as
/// STOPPROGRAM stops it, with how it ended published.
void runProgramTick(BrickState& vState, std::chrono::microseconds vNow);
/// The program's side of a mailbox: queues a message into 10-19, dropping the oldest of a full
/// queue; false when no program runs or the queue or message is out of range.
bool postMessage(BrickState& vState, int vQueue, const std::string& vMessage);

} // namespace Sim
