/*
 * Answers the direct commands that start, stop and name programs, play sound files and pass
 * mailbox messages. The dispatcher at the end picks a handler by opcode, and each handler works on
 * the shared brick state and writes its status into the reply. An empty running program name means
 * that no program runs, which is what the message commands and the stop check. Telegram messages
 * go into the lower queues, while messages posted on the program's behalf go into the upper ones,
 * where a remote read can fetch them.
 */
#include "program_commands.h"

#include <ostrel/outcome.h>

#include "protocol/opcodes.h"
#include "reply_bytes.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;

using Comm::BrickStatus::kIllegalMailbox;
using Comm::BrickStatus::kIllegalSize;
using Comm::BrickStatus::kMailboxEmpty;
using Comm::BrickStatus::kNoProgram;
using Comm::BrickStatus::kRequestFailed;
using Comm::BrickStatus::kSuccess;

constexpr int kInboxes = 10;
constexpr std::size_t kQueueDepth = 5;
constexpr std::size_t kMaxMessageField = Op::kMaxMessage + 1; // with its NUL

bool endsWith(const std::string& vName, const char* vExtension) {
    const std::size_t lLength = std::strlen(vExtension);
    return vName.size() >= lLength &&
           vName.compare(vName.size() - lLength, lLength, vExtension) == 0;
}

// Whatever a program left running stops, and every input goes back to no sensor.
void resetPorts(BrickState& vState, std::chrono::microseconds vNow) {
    for (MotorModel& lMotor : vState.motors) {
        // A default command has no power and no mode, so the motor coasts. Its zero tacho limit
        // also drops the accumulated target, so the next limited move counts from where the shaft
        // stands.
        lMotor.command(OutputCommand{}, vNow);
        lMotor.resetPosition(true);
        lMotor.resetPosition(false);
    }
    for (InputPort& lInput : vState.inputs) {
        configureInput(lInput, 0, 0, vNow);
        // Configuring resets the I2C side only when the type changes; this covers a port that
        // already had type 0.
        lInput.i2c.reset();
    }
}

void queueMessage(std::deque<std::string>& vQueue, std::string vMessage) {
    // A full queue loses its oldest message rather than refusing the new one: with 1 to 5 waiting,
    // adding 6 leaves 2 to 6.
    if (vQueue.size() == kQueueDepth) {
        vQueue.pop_front();
    }
    vQueue.push_back(std::move(vMessage));
}

std::size_t messageWrite(BrickState& vState, const std::uint8_t* vIn, ReplyBytes vReply) {
    if (vState.runningProgram.empty()) {
        return vReply.status(kNoProgram);
    }
    const std::uint8_t lInbox = vIn[2];
    const std::size_t lSize = vIn[3];
    if (lInbox >= kInboxes) {
        return vReply.status(kIllegalMailbox);
    }
    // The size counts the closing NUL, so an empty message has size 1 and 0 is illegal. This check
    // also keeps the subtraction below from wrapping around.
    if (lSize == 0 || lSize > kMaxMessageField) {
        return vReply.status(kIllegalSize);
    }
    const char* lText = reinterpret_cast<const char*>(vIn + 4);
    // The text ends at the first NUL or one byte before the given size: size 6 with "hello" and
    // its NUL stores 5 characters.
    queueMessage(vState.mailboxes[lInbox], std::string(lText, ::strnlen(lText, lSize - 1)));
    return vReply.status(kSuccess);
}

std::size_t messageRead(BrickState& vState, const std::uint8_t* vIn, ReplyBytes vReply) {
    const std::uint8_t lRemote = vIn[2];
    // The local inbox number goes into the reply before the checks, so it is set on the error
    // paths too.
    const std::uint8_t lLocal = vIn[3];
    *vReply.at(3) = lLocal;
    if (vState.runningProgram.empty()) {
        return vReply.status(kNoProgram);
    }
    // The remote number may name any queue, including the upper ones that a telegram cannot write
    // to; the local one must be an ordinary inbox.
    if (lRemote >= kMessageQueues || lLocal >= kInboxes) {
        return vReply.status(kIllegalMailbox);
    }
    std::deque<std::string>& lQueue = vState.mailboxes[lRemote];
    if (lQueue.empty()) {
        return vReply.status(kMailboxEmpty);
    }
    // A reference into the queue, so the message must be copied out before it is removed below.
    // The size sent counts a NUL: "hello" is reported as 6.
    const std::string& lMessage = lQueue.front();
    *vReply.at(4) = static_cast<std::uint8_t>(lMessage.size() + 1);
    std::copy(lMessage.begin(), lMessage.end(), vReply.at(5));
    // With a zero flag the message stays at the front, and the next read returns it again.
    if (vIn[4] != 0) {
        lQueue.pop_front();
    }
    return vReply.status(kSuccess);
}

std::size_t playSoundFile(BrickState& vState, std::chrono::microseconds vNow,
                          const std::uint8_t* vIn, ReplyBytes vReply) {
    const std::string lName = nameFieldAt(vIn + 3);
    if (vState.flash.find(lName) == nullptr ||
        !(endsWith(lName, ".rso") || endsWith(lName, ".rmd"))) {
        return vReply.status(kRequestFailed);
    }
    Tone lSound;
    lSound.startedAt = vNow;
    lSound.file = lName;
    lSound.loop = vIn[2] != 0;
    vState.lastTone = lSound;
    return vReply.status(kSuccess);
}

} // namespace

bool startProgram(BrickState& vState, const std::string& vName, std::chrono::microseconds vNow) {
    const FlashFile* lFile = vState.flash.find(vName);
    if (lFile == nullptr || !endsWith(vName, ".rxe")) {
        return false;
    }
    // Reached only once the file is known to exist with the right extension, so a failed start
    // leaves the running program, ports and messages as they were. A successful one replaces a
    // running program without a separate stop.
    resetPorts(vState, vNow);
    for (auto& lQueue : vState.mailboxes) {
        lQueue.clear();
    }
    vState.runningProgram = vName;
    return true;
}

bool stopProgram(BrickState& vState, std::chrono::microseconds vNow) {
    if (vState.runningProgram.empty()) {
        return false;
    }
    // Mailboxes keep their contents here; they are emptied at the next start.
    resetPorts(vState, vNow);
    vState.runningProgram.clear();
    return true;
}

bool postMessage(BrickState& vState, int vQueue, const std::string& vMessage) {
    // Messages are stored without their NUL, and one inside the text would cut it short for the
    // reader, so such text is refused.
    if (vState.runningProgram.empty() || vQueue < kInboxes || vQueue >= kMessageQueues ||
        vMessage.size() > Op::kMaxMessage || vMessage.find('\0') != std::string::npos) {
        return false;
    }
    queueMessage(vState.mailboxes[static_cast<std::size_t>(vQueue)], vMessage);
    return true;
}

std::size_t answerProgramCommand(BrickState& vState, std::chrono::microseconds vNow,
                                 const std::uint8_t* vIn, std::uint8_t* vReply) {
    const std::uint8_t lOpcode = vIn[1];
    switch (lOpcode) {
    case Op::kStartProgram:
        return ReplyBytes(vReply, lOpcode, 3)
            .status(startProgram(vState, nameFieldAt(vIn + 2), vNow) ? kSuccess : kRequestFailed);
    case Op::kStopProgram:
        return ReplyBytes(vReply, lOpcode, 3)
            .status(stopProgram(vState, vNow) ? kSuccess : kNoProgram);
    case Op::kPlaySoundFile:
        return playSoundFile(vState, vNow, vIn, ReplyBytes(vReply, lOpcode, 3));
    case Op::kMessageWrite: return messageWrite(vState, vIn, ReplyBytes(vReply, lOpcode, 3));
    case Op::kGetCurrentProgramName: {
        ReplyBytes lReply(vReply, lOpcode, 23);
        if (vState.runningProgram.empty()) {
            return lReply.status(kNoProgram);
        }
        std::copy(vState.runningProgram.begin(), vState.runningProgram.end(), lReply.at(3));
        return lReply.status(kSuccess);
    }
    case Op::kMessageRead: return messageRead(vState, vIn, ReplyBytes(vReply, lOpcode, 64));
    // Zero tells the caller that the opcode is not one of these commands; the reply buffer is left
    // untouched.
    default: return 0;
    }
}

} // namespace Sim
