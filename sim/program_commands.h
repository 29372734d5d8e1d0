#pragma once

#include "brick_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Sim {

/// Answers the direct commands about programs, mailboxes and sound files (STARTPROGRAM,
/// STOPPROGRAM, PLAYSOUNDFILE, MESSAGEWRITE, GETCURRENTPROGRAMNAME, MESSAGEREAD) from the
/// telegram in `vIn` (type byte first). Returns the reply's length, 0 for another opcode.
std::size_t answerProgramCommand(BrickState& vState, std::chrono::microseconds vNow,
                                 const std::uint8_t* vIn, std::uint8_t* vReply);

/// STARTPROGRAM: false when no file in flash matches `vName`. Otherwise the brick's menu takes
/// the file: a linear .rxe or .rtm runs as the program (motors and sensors reset) unless one
/// runs already, an .rso plays, anything else does nothing.
bool startProgram(BrickState& vState, const std::string& vName, std::chrono::microseconds vNow);
/// Stops the running program, resetting motors and sensors; false when none runs.
bool stopProgram(BrickState& vState, std::chrono::microseconds vNow);
/// Runs the program's millisecond ending at `vNow`; a program that ends or fails stops as
/// STOPPROGRAM stops it, its error kept in BrickState::programError.
void runProgramTick(BrickState& vState, std::chrono::microseconds vNow);
/// The program's side of a mailbox: queues a message into 10-19, dropping the oldest of a full
/// queue; false when no program runs or the queue or message is out of range.
bool postMessage(BrickState& vState, int vQueue, const std::string& vMessage);

} // namespace Sim
