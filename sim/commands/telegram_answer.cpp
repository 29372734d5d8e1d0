#include "commands/telegram_answer.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "commands/command_table.h"
#include "commands/program_commands.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;

// Looks the opcode up in the command table and answers it. The firmware answers a direct
// opcode it does not know with 0xBE alone; a system one with a reply as long as the request
// plus 2 (as far as the link carries), left as its output buffer held it: zeros here.
std::size_t answer(const Command& vCommand, CommandKind vKind, std::uint8_t* vReply) {
    const std::uint8_t lOpcode = vCommand.body()[0];
    if (const CommandEntry* lEntry = findCommand(vKind, lOpcode)) {
        Reply lReply(vReply, lOpcode, lEntry->replyLength);
        return lEntry->handler(vCommand, lReply);
    }
    if (vKind == CommandKind::Direct) {
        return Reply(vReply, lOpcode, 1 + Op::kStatusReply)
            .status(Comm::BrickStatus::kUnknownCommand);
    }
    const std::size_t lLength =
        std::min(vCommand.state.telegramLength + 2, bufferSize(vCommand.state.channel));
    return Reply(vReply, lOpcode, lLength).status(Comm::BrickStatus::kSuccess);
}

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
    case Op::kDirectWithReply: return answer(lCommand, CommandKind::Direct, vReply);
    case Op::kSystemWithReply: return answer(lCommand, CommandKind::System, vReply);
    // Carried out all the same, but for the commands that are all reply; the reply is never
    // sent. A reply telegram with the no-reply bit is no reply to the firmware: it runs so
    // too, as long as its opcode is a direct command's.
    case Op::kDirectNoReply:
    case Op::kReply | Op::kDirectNoReply:
        if (!isReplyOnly(lOpcode) &&
            (lType == Op::kDirectNoReply || lOpcode < Op::kDirectOpcodeEnd)) {
            answer(lCommand, CommandKind::Direct, lScratch);
        }
        return 0;
    case Op::kSystemNoReply: answer(lCommand, CommandKind::System, lScratch); return 0;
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
