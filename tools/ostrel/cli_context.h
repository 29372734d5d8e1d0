#pragma once

#include "interruption.h"
#include "json_object.h"

#include <ostrel/block.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Cli {

/// Exit codes of the ostrel tool.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,        ///< The brick or the link failed, or the set-up has a fault.
    kExitUsage = 2,         ///< The command line was wrong.
    kExitNoBrick = 3,       ///< No brick was found (no Bluetooth adapter counts as none).
    kExitInterrupted = 130, ///< Ctrl-C (SIGINT); SIGTERM gives 143.
};

/// Options every command takes, before or after its name.
struct GlobalOptions {
    std::string link; ///< Link URI or brick name; empty means OSTREL_LINK, else usb://.
    bool json = false;
    bool trace = false; ///< Every telegram in hex on stderr.
};

/// What a command needs to run: the global options and where to write.
///
/// Conventions every command inherits: results go to `out` through writeResult(); errors go
/// through reportError(), which under --json gathers them into one {"error":…,"code":…}
/// object on `err` written when the command ends; a command that sets motors going guards
/// them with a MotorsGoing so that Ctrl-C stops them.
struct CommandContext {
    GlobalOptions& options;
    std::ostream& out;
    std::ostream& err;
    /// Whether `out` is a terminal, where live progress may redraw its line.
    bool terminal = false;
    /// SIGINT and SIGTERM, once a command arms it.
    Interruption& interruption;
    /// When the tool started, for --trace times and watch time stamps.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    /// Error messages held back under --json, to be written as one object with the exit code.
    std::vector<std::string>* heldErrors = nullptr;
    /// The status byte of the brick's refusal among them (-1: none), written with them.
    int* heldBrickStatus = nullptr;
    /// Held while a --trace line is written: fleet talks to several bricks at once.
    mutable std::mutex traceLock{};
};

/// The link URI the global options name: --link, else OSTREL_LINK, else usb://; a brick name
/// from bricks.conf is replaced by its URI. On a mistake returns "" and sets `vError` to say
/// what to write instead, naming OSTREL_LINK when the value came from there.
std::string chooseLink(const GlobalOptions& vOptions, std::string& vError);

/// Connects a Block as the global options say, tracing its telegrams under --trace. On failure
/// reports the transport's message (with a hint for common slips) and returns nullptr with the
/// exit code in `vExitCode`.
std::unique_ptr<Ostrel::Block> connectBrick(const CommandContext& vContext, int& vExitCode);

/// Under --trace, has every telegram of `vCommunication` written to the context's error stream.
void traceIfAsked(const CommandContext& vContext, Comm::SerialCommunication& vCommunication);

/// What a person with no brick at hand, or none switched on yet, can use instead.
std::string virtualBrickHint();

/// Whether the command runs on sim://, a fresh virtual brick for each command.
bool onFreshSim(const CommandContext& vContext);
/// What to add to a message about something sim:// cannot show.
extern const char kFreshSimNote[];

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
/// --json keeps as "brickStatus") and returns the exit code for it (128 plus the signal's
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

/// Arms the interruption and attaches its token to the transport, so that Ctrl-C or SIGTERM
/// cuts the library's waits short and the command ends as interrupted (connectBrick() does it).
void watchForInterruption(const CommandContext& vContext,
                          Comm::SerialCommunication& vCommunication);

/// Brakes the motors on these output ports (0 to 2), then lets them coast. False when the
/// brick could not be told; the transport's lastOutcome() says why.
bool brakeThenCoast(Ostrel::Block& vBlock, const std::vector<int>& vPorts);

/// The motors a command set going. Arms the interruption, so that Ctrl-C or SIGTERM no longer
/// ends the tool at once; the command pauses with the interruption and, when it reports
/// itself interrupted, calls stopForInterruption().
class MotorsGoing {
public:
    MotorsGoing(Ostrel::Block& vBlock, const CommandContext& vContext);
    void add(int vPort);
    /// Brakes then coasts every motor added, says so, and returns the exit code for the
    /// signal that came.
    int stopForInterruption();

private:
    Ostrel::Block& lBlock;
    const CommandContext& lContext;
    std::vector<int> lPorts;
};

/// The exit code for the interruption's signal: 128 plus its number.
int interruptedExitCode(const Interruption& vInterruption);

} // namespace Cli
