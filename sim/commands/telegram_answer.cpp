#include "commands/telegram_answer.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "commands/command_table.h"
#include "commands/program_commands.h"

#include <cstring>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;

bool isReplyOnly(std::uint8_t vOpcode) {
    const CommandEntry* lEntry = findCommand(CommandKind::Direct, vOpcode);
    return lEntry != nullptr && lEntry->replyOnly;
}

} // namespace

std::size_t answerTelegram(BrickState& vState, std::chrono::microseconds vNow,
                           ReceiveBuffer& vBuffer, const std::uint8_t* vTelegram,
                           std::size_t vLength, std::uint8_t* vReply) {
    if (vTelegram == nullptr || vLength == 0 || vLength > bufferSize(vBuffer.channel)) {
        return 0;
    }
    advanceTo(vState, vNow);
    std::memcpy(vBuffer.bytes.data(), vTelegram, vLength);
    vState.telegramLength = vLength;
    vState.channel = vBuffer.channel;

    const std::uint8_t lType = vBuffer.bytes[0];
    const std::uint8_t lOpcode = vBuffer.bytes[1];
    std::uint8_t lScratch[Comm::kMaxTelegramSize];
    const Command lCommand{vState, vNow, vBuffer.bytes.data()};
    switch (lType) {
    case Op::kDirectWithReply: return answerCommand(lCommand, CommandKind::Direct, vReply);
    case Op::kSystemWithReply: return answerCommand(lCommand, CommandKind::System, vReply);
    // Carried out all the same, but for the commands that are all reply; the reply is never
    // sent. A reply telegram with the no-reply bit is no reply to the firmware: it runs so
    // too, as long as its opcode is a direct command's.
    case Op::kDirectNoReply:
    case Op::kReply | Op::kDirectNoReply:
        if (!isReplyOnly(lOpcode) &&
            (lType == Op::kDirectNoReply || lOpcode < Op::kDirectOpcodeEnd)) {
            answerCommand(lCommand, CommandKind::Direct, lScratch);
        }
        return 0;
    case Op::kSystemNoReply: answerCommand(lCommand, CommandKind::System, lScratch); return 0;
    // Another brick's answer to a mailbox read this brick sent: the message goes into the
    // queue the reply names. Replies are never answered.
    case Op::kReply:
        if (lOpcode == Op::kMessageRead) {
            takeMessageReply(vState, vBuffer.bytes.data());
        }
        return 0;
    default: return 0;
    }
}

} // namespace Sim
