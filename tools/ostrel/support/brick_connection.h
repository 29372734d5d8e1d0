#pragma once

#include "support/command_context.h"
#include "support/named_bricks.h"

#include <ostrel/block.h>

#include <memory>
#include <optional>
#include <string>

namespace Cli {

/// The link URI the global options name: --link, else OSTREL_LINK, else usb://; a brick name
/// from bricks.conf is replaced by its URI. On a mistake returns "" and sets `vError` to say
/// what to write instead, naming OSTREL_LINK when the value came from there.
std::string chooseLink(const GlobalOptions& vOptions, std::string& vError);

/// The bricks.conf entry the global options' link names (--link, else OSTREL_LINK), if it
/// names one.
std::optional<NamedBrick> chosenNamedBrick(const GlobalOptions& vOptions);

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

/// Arms the interruption and attaches its token to the transport, so that Ctrl-C or SIGTERM
/// cuts the library's waits short and the command ends as interrupted (connectBrick() does it).
void watchForInterruption(const CommandContext& vContext,
                          Comm::SerialCommunication& vCommunication);

} // namespace Cli
