#pragma once

#include "support/command_context.h"
#include "support/json_object.h"

#include <ostrel/block.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Cli {

/// "1 byte", "2 bytes".
std::string byteCount(std::size_t vCount);

/// A byte as the brick's documents write it: 0xC0.
std::string hexByte(std::uint8_t vByte);

/// The exit code for the transport's last failure.
int exitCodeFor(const Comm::Outcome& vOutcome);

/// What a command says of a status byte the brick refused its request with, naming the thing
/// asked for ("no program named Nope.rxe on the brick"); "" leaves the transport's message.
using StatusWords = std::function<std::string(std::uint8_t)>;

/// Checks the outcome of the last exchange on the Block's transport: kExitOk when it worked,
/// otherwise reports the transport's message (or `vWords` for the brick's status byte, which
/// --json keeps as "brick_status") and returns the exit code for it (128 plus the signal's
/// number, with "interrupted", when a signal cut the exchange short).
int checkLastExchange(const Ostrel::Block& vBlock, const CommandContext& vContext,
                      const StatusWords& vWords = {});

/// Reports the brick's refusal of a request in `vMessage`, keeping its status byte for --json;
/// returns kExitFailed.
int reportRefusal(const CommandContext& vContext, std::uint8_t vStatus,
                  const std::string& vMessage);

/// Writes a command's result to `out`: the JSON object with --json, the text otherwise; each
/// followed by a newline.
void writeResult(const CommandContext& vContext, const JsonObject& vJson, const std::string& vText);

/// Reports an error: "ostrel: <message>" on `err`, or under --json held for the final
/// {"error":…,"code":…} object.
void reportError(const CommandContext& vContext, const std::string& vMessage);

/// Writes "ostrel: note: <message>" to `err`, or {"note":…} under --json.
void reportNote(const CommandContext& vContext, const std::string& vMessage);

/// Writes the errors held back under --json as one object with the exit code; the tool does
/// this once the command has ended.
void writeHeldErrors(const CommandContext& vContext, int vExitCode);

/// The exit code for the interruption's signal: 128 plus its number.
int interruptedExitCode(const Interruption& vInterruption);

} // namespace Cli
