#pragma once

#include "support/command_context.h"

#include <ostrel/block.h>

#include <vector>

namespace Cli {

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

} // namespace Cli
