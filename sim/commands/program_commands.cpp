/*
 * Starts, ticks and ends the brick's program, plays sound files and moves messages through the
 * mailboxes, all on the shared BrickState. A program goes from startProgram through runProgramTick
 * to endProgram, which stopping, finishing and a failed start also pass through. A non-empty
 * runningProgram is the sign that a program runs: program and programHandle have to be set
 * whenever it is, as endProgram uses both without a further test. The functions in Handlers decode
 * a telegram, call these or work on the mailboxes themselves, and turn the outcome into the
 * reply's status.
 */
#include "commands/program_commands.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "commands/command_handlers.h"
#include "protocol/telegram_layouts.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;
namespace Layout = Ostrel::Layout;

using Comm::BrickStatus::kIllegalMailbox;
using Comm::BrickStatus::kIllegalSize;
using Comm::BrickStatus::kMailboxEmpty;
using Comm::BrickStatus::kNoProgram;
using Comm::BrickStatus::kOutOfRange;
using Comm::BrickStatus::kRequestFailed;
using Comm::BrickStatus::kSuccess;

// A sixth message pushes out the oldest of the five waiting.
constexpr std::size_t kQueueDepth = 5;
constexpr std::size_t kMaxMessageField = Op::kMaxMessage + 1; // with its NUL

// The extension after a name's last dot, in lower case, as the brick's menu reads it to
// decide how to run a file.
std::string extensionOf(const std::string& vName) {
    // "a.b.RXE" gives "rxe"; a name without a dot, or ending in one, gives an empty string, which
    // matches no kind of file.
    const std::size_t lDot = vName.rfind('.');
    std::string lExtension = lDot == std::string::npos ? "" : vName.substr(lDot + 1);
    std::transform(lExtension.begin(), lExtension.end(), lExtension.begin(), [](char vChar) {
        return vChar >= 'A' && vChar <= 'Z' ? static_cast<char>(vChar - 'A' + 'a') : vChar;
    });
    return lExtension;
}

// What the command module does whenever a program starts or ends: every motor coasts with its
// counters at 0, every input goes back to no sensor with its values at 0.
void resetDevices(BrickState& vState, std::chrono::microseconds vNow) {
    for (MotorModel& lMotor : vState.motors) {
        lMotor.reset(vNow);
    }
    for (InputPort& lInput : vState.inputs) {
        resetInput(lInput, vNow);
    }
}

// STARTPROGRAM and PLAYSOUNDFILE look the name up as a search does, which takes a handle for
// the moment: a missing file, an overlong name or no free handle all fail alike.
bool isInFlash(BrickState& vState, const std::string& vName) {
    std::uint8_t lHandle = 0;
    FlashFile lFound;
    if (vState.flash.findFirst(vName, lHandle, lFound) != kSuccess) {
        return false;
    }
    // Only a search that succeeded is closed here; left open, each lookup would use up a handle.
    vState.flash.close(lHandle);
    return true;
}

// Records the sound as the brick's latest, in place of the one before. The name is not looked up
// here, so callers check isInFlash() first.
void playFile(BrickState& vState, const std::string& vName, bool vLoop,
              std::chrono::microseconds vNow) {
    Tone lSound;
    lSound.startedAt = vNow;
    lSound.file = vName;
    lSound.loop = vLoop;
    vState.lastTone = lSound;
}

// Never refuses a message: a full queue loses its oldest. The test is for equality, so the limit
// holds only while messages enter one at a time through here.
void queueMessage(std::deque<std::string>& vQueue, std::string vMessage) {
    if (vQueue.size() == kQueueDepth) {
        vQueue.pop_front();
    }
    vQueue.push_back(std::move(vMessage));
}

} // namespace

// Takes another party's answer to a MESSAGEREAD and queues its message in the inbox the reply
// echoes. Nothing is reported back: a reply that fails a check, or comes while no program runs, is
// dropped.
void takeMessageReply(BrickState& vState, const std::uint8_t* vIn) {
    namespace Fields = Layout::MessageRead;
    const std::uint8_t* lBody = vIn + 1;
    const std::uint8_t lStatus = Layout::Reply::kStatus.get(lBody);
    const std::uint8_t lQueue = Fields::kReplyInbox.get(lBody);
    const std::size_t lSize = Fields::kSize.get(lBody);
    // The size is checked against 0 and the maximum before it serves as an index to the final NUL.
    // A size of 6 with "hello" and its NUL is stored as 5 characters; a size of 1 holding just the
    // NUL is stored as an empty message.
    const std::uint8_t* lMessage = lBody + Fields::kMessage;
    // An error status is a negative byte; 0x40 (empty) is no error, but has no message.
    if ((lStatus & 0x80) != 0 || lSize == 0 || lSize > kMaxMessageField ||
        lMessage[lSize - 1] != 0 || lQueue >= kMessageQueues || vState.runningProgram.empty()) {
        return;
    }
    queueMessage(vState.mailboxes[lQueue],
                 std::string(reinterpret_cast<const char*>(lMessage), lSize - 1));
}

// Returns false only when the lookup in flash fails. True means the request was taken, not that
// anything runs: it also covers a busy brick, a program that fails to load and an extension that
// is neither sound nor program.
bool startProgram(BrickState& vState, const std::string& vName, std::chrono::microseconds vNow) {
    if (!isInFlash(vState, vName)) {
        return false;
    }
    // The brick's menu runs the file once it is free: while a program runs, the request is
    // dropped when that program ends.
    if (!vState.runningProgram.empty()) {
        return true;
    }
    const std::string lExtension = extensionOf(vName);
    if (lExtension == "rso") {
        // A sound leaves runningProgram empty, so stopProgram() does not see it as something to
        // stop.
        playFile(vState, vName, false, vNow);
    } else if (lExtension == "rxe" || lExtension == "rtm") {
        // The program runs from its linear file, held open while it runs; a file that is not
        // linear, or that the interpreter cannot load, fails to start: the reply does not
        // tell, the command module's status and the screen do.
        vState.programFileName = vName;
        std::uint8_t lHandle = 0;
        if (vState.flash.holdProgram(vName, lHandle) != kSuccess) {
            // No program is marked as running yet, so this only records the failure and leaves
            // motors, inputs and mailboxes alone.
            endProgram(vState, vNow, ProgramStatus::Failed, Vm::kErrFile);
            return true;
        }
        const FlashFile* lFile = vState.flash.find(vName);
        Vm::RxeImage lImage;
        const int lLoaded =
            lFile == nullptr ? Vm::kErrFile
                             : Vm::loadRxe(lFile->contents.data(), lFile->contents.size(), lImage);
        if (lLoaded != Vm::kNoError) {
            // endProgram() closes the program's handle only when runningProgram is set, which it
            // is not yet, so the handle has to be given back here.
            vState.flash.close(lHandle);
            endProgram(vState, vNow, ProgramStatus::Failed, lLoaded);
            return true;
        }
        resetDevices(vState, vNow);
        // Ending a program leaves its queues filled; they are emptied here so that the new one
        // does not read messages meant for the last.
        for (auto& lQueue : vState.mailboxes) {
            lQueue.clear();
        }
        vState.datalog.clear();
        vState.runningProgram = vName;
        vState.programHandle = lHandle;
        vState.programStatus = ProgramStatus::Running;
        vState.programEnding = ProgramStatus::Idle;
        vState.programError = Vm::kNoError;
        // The command module runs on whole milliseconds.
        const auto lTick = std::chrono::duration_cast<std::chrono::milliseconds>(vNow);
        // The cast drops the fraction: 12,999 microseconds become tick 12. The program gets its
        // start in the same 32-bit millisecond count that runProgramTick() passes later.
        vState.programTime = lTick;
        vState.program = std::make_unique<Vm::Program>(std::move(lImage),
                                                       static_cast<std::uint32_t>(lTick.count()));
    }
    return true;
}

bool stopProgram(BrickState& vState, std::chrono::microseconds vNow) {
    if (vState.runningProgram.empty()) {
        return false;
    }
    endProgram(vState, vNow, ProgramStatus::Stopped, Vm::kNoError);
    return true;
}

// With no program running, only the menu's program screen and the status fields change. Otherwise
// the program closes its files before it is destroyed, and its own flash handle is closed apart
// from those.
void endProgram(BrickState& vState, std::chrono::microseconds vNow, ProgramStatus vHow,
                int vError) {
    if (!vState.runningProgram.empty()) {
        resetDevices(vState, vNow);
        vState.flash.close(vState.programHandle);
        vState.program->closeFiles(vState);
        vState.runningProgram.clear();
        vState.program.reset();
    }
    if (vState.menu.programScreen) {
        vState.menu.programScreen = false;
        vState.menu.drawn.clear();
    }
    // Both fields get the outcome, but settleProgramStatus() later returns only programStatus to
    // Idle; programEnding keeps it until the next program starts.
    vState.programStatus = vHow;
    vState.programEnding = vHow;
    vState.programError = vError;
    vState.programEndedAt = vNow;
}

// Lets an outcome stand for kEndShownFor after the end, then goes back to Idle. Running has to be
// left out, because programEndedAt then still holds an earlier program's end.
void settleProgramStatus(BrickState& vState, std::chrono::microseconds vNow) {
    const ProgramStatus lStatus = vState.programStatus;
    if (lStatus != ProgramStatus::Idle && lStatus != ProgramStatus::Running &&
        vNow - vState.programEndedAt >= kEndShownFor) {
        vState.programStatus = ProgramStatus::Idle;
    }
}

// The texts are string literals, so the caller owns nothing. No error gives an empty text, and a
// code without a case of its own gets the general one.
const char* describeProgramError(int vError) {
    switch (vError) {
    case Vm::kNoError: return "";
    case Vm::kErrArg: return "bad arguments (an index or size out of range)";
    case Vm::kErrInstr: return "an instruction or system call the firmware cannot run";
    case Vm::kErrFile: return "not a program file the firmware can load";
    case Vm::kErrVersion: return "made for another firmware version";
    case Vm::kErrMemory: return "out of memory";
    case Vm::kErrBadPointer: return "a bad array or string reference";
    default: return "an error of the command module";
    }
}

// The map must reach to the end of the file name field. programFileName outlives the program, so
// the name of the last one started, or that failed to load, still shows.
void publishProgramStatus(BrickState& vState, std::vector<std::uint8_t>& vCommandMap) {
    vCommandMap[kCommandStatusOffset] = static_cast<std::uint8_t>(vState.programStatus);
    std::uint8_t* lName = vCommandMap.data() + kCommandFileNameOffset;
    // Zeroing the whole field first removes the tail of a longer earlier name, and copying at most
    // one byte less than the field keeps a final NUL.
    std::fill_n(lName, kCommandFileNameBytes, 0);
    std::copy_n(vState.programFileName.begin(),
                std::min(vState.programFileName.size(), kCommandFileNameBytes - 1), lName);
}

// Call only while a program runs: the program pointer is used unchecked.
void runProgramTick(BrickState& vState, std::chrono::microseconds vNow) {
    const auto lTick = std::chrono::duration_cast<std::chrono::milliseconds>(vNow).count();
    const Vm::Program::State lState =
        vState.program->runTick(vState, static_cast<std::uint32_t>(lTick));
    if (lState != Vm::Program::State::Running) {
        // The error is read before endProgram(), which destroys the program that holds it.
        const int lError = vState.program->error();
        endProgram(vState, vNow,
                   lState == Vm::Program::State::Failed ? ProgramStatus::Failed
                                                        : ProgramStatus::Ended,
                   lError);
    }
}

// Posts to the upper half of the queues only, from kMessageQueues / 2 on. Unlike messageWrite() it
// refuses a NUL within the message; an empty message is accepted. A negative queue fails the lower
// bound, so the cast to an index below gets no negative number.
bool postMessage(BrickState& vState, int vQueue, const std::string& vMessage) {
    if (vState.runningProgram.empty() || vQueue < kMessageQueues / 2 || vQueue >= kMessageQueues ||
        vMessage.size() > Op::kMaxMessage || vMessage.find('\0') != std::string::npos) {
        return false;
    }
    queueMessage(vState.mailboxes[static_cast<std::size_t>(vQueue)], vMessage);
    return true;
}

} // namespace Sim

namespace Sim::Handlers {

std::size_t startProgram(const Command& vCommand, Reply& vReply) {
    const std::string lName = nameFieldAt(vCommand.body() + Layout::StartProgram::kName);
    return vReply.status(Sim::startProgram(vCommand.state, lName, vCommand.now) ? kSuccess
                                                                                : kOutOfRange);
}

std::size_t stopProgram(const Command& vCommand, Reply& vReply) {
    return vReply.status(Sim::stopProgram(vCommand.state, vCommand.now) ? kSuccess : kNoProgram);
}

std::size_t playSoundFile(const Command& vCommand, Reply& vReply) {
    namespace Request = Layout::PlaySoundFile;
    const std::string lName = nameFieldAt(vCommand.body() + Request::kName);
    if (!isInFlash(vCommand.state, lName)) {
        return vReply.status(kOutOfRange);
    }
    playFile(vCommand.state, lName, Request::kLoop.get(vCommand.body()) != 0, vCommand.now);
    return vReply.status(kSuccess);
}

std::size_t messageWrite(const Command& vCommand, Reply& vReply) {
    namespace Request = Layout::MessageWrite;
    BrickState& lState = vCommand.state;
    const std::uint8_t lQueue = Request::kInbox.get(vCommand.body());
    const std::size_t lSize = Request::kSize.get(vCommand.body());
    const std::uint8_t* lMessage = vCommand.body() + Request::kMessage;
    // Testing for 0 first keeps lSize - 1 from wrapping round. The order of the checks picks the
    // status when several fail: size, then mailbox, then program.
    if (lSize == 0 || lSize > kMaxMessageField || lMessage[lSize - 1] != 0) {
        return vReply.status(kOutOfRange);
    }
    if (lQueue >= kMessageQueues) {
        return vReply.status(kIllegalMailbox);
    }
    if (lState.runningProgram.empty()) {
        return vReply.status(kNoProgram);
    }
    // Stored as sent, NUL bytes within it included; the final NUL goes back on when read.
    queueMessage(lState.mailboxes[lQueue],
                 std::string(reinterpret_cast<const char*>(lMessage), lSize - 1));
    return vReply.status(kSuccess);
}

std::size_t getCurrentProgramName(const Command& vCommand, Reply& vReply) {
    const std::string& lName = vCommand.state.runningProgram;
    if (lName.empty()) {
        return vReply.status(kNoProgram);
    }
    std::copy(lName.begin(), lName.end(), vReply.body() + Layout::GetCurrentProgramName::kName);
    return vReply.status(kSuccess);
}

std::size_t messageRead(const Command& vCommand, Reply& vReply) {
    namespace Fields = Layout::MessageRead;
    BrickState& lState = vCommand.state;
    const std::uint8_t lQueue = Fields::kRemoteInbox.get(vCommand.body());
    // The local inbox is only echoed, for the asker to know where the message goes.
    Fields::kReplyInbox.put(vReply.body(), Fields::kLocalInbox.get(vCommand.body()));
    // Here the program is checked before the mailbox, the reverse of messageWrite(): a bad queue
    // with no program running answers kNoProgram.
    if (lState.runningProgram.empty()) {
        return vReply.status(kNoProgram);
    }
    if (lQueue >= kMessageQueues) {
        return vReply.status(kIllegalMailbox);
    }
    std::deque<std::string>& lMessages = lState.mailboxes[lQueue];
    if (lMessages.empty()) {
        return vReply.status(kMailboxEmpty);
    }
    const std::string& lMessage = lMessages.front();
    // The size counts the final NUL, so "hello" is reported as 6, while the copy below writes just
    // the 5 characters.
    Fields::kSize.put(vReply.body(), static_cast<std::int64_t>(lMessage.size() + 1));
    std::copy(lMessage.begin(), lMessage.end(), vReply.body() + Fields::kMessage);
    // Removal comes after the copy because lMessage refers to the queue's front element. Without
    // the remove flag the message stays and the next read gets it again.
    if (Fields::kRemove.get(vCommand.body()) != 0) {
        lMessages.pop_front();
    }
    return vReply.status(kSuccess);
}

} // namespace Sim::Handlers
