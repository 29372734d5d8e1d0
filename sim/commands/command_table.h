#pragma once

#include "commands/reply.h"
#include "firmware/brick_state.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Sim {

/// The telegram being answered and the brick that answers it.
struct Command {
    BrickState& state;
    std::chrono::microseconds now;
    /// The telegram, type byte first, in its link's receive buffer: a request shorter than its
    /// command reads what an earlier telegram left there.
    const std::uint8_t* in;
    /// The request from its opcode on, where the telegram layouts count.
    const std::uint8_t* body() const { return in + 1; }
};

/// Carries out a command and fills in its reply; returns the reply's length (from
/// Reply::status()).
using Handler = std::size_t (*)(const Command& vCommand, Reply& vReply);

enum class CommandKind : std::uint8_t { Direct, System };

/// One command the firmware answers.
struct CommandEntry {
    std::uint8_t opcode;
    CommandKind kind;
    /// The reply's length, 0x02 included, before the handler lengthens or shortens it.
    std::size_t replyLength;
    /// The command's whole work is its reply: the firmware does it only when a reply is
    /// wanted, so without one a message stays queued and I2C bytes stay waiting.
    bool replyOnly;
    Handler handler;
};

/// The command of `vKind` with `vOpcode`, or nullptr for one the firmware does not know.
const CommandEntry* findCommand(CommandKind vKind, std::uint8_t vOpcode);

/// Answers the command as its entry says, writing the reply into `vReply` (at least the link's
/// buffer size). The firmware answers a direct opcode it does not know with 0xBE alone, a
/// system one with a reply as long as the request plus 2 (as far as the link carries), left as
/// its output buffer held it: zeros here. Returns the reply's length.
std::size_t answerCommand(const Command& vCommand, CommandKind vKind, std::uint8_t* vReply);

} // namespace Sim
