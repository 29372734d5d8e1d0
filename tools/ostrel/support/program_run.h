#pragma once

#include "support/command_context.h"

#include <string>

namespace Cli {

/// `ostrel program run FILE`: an .rxe file as it is, or NXC source compiled by Debian's nbc
/// first, put on the brick (over a file of the same name) and started, after stopping
/// whatever program runs. On a terminal (without --json), or with `vWait`, it then follows
/// the program until it ends, the brick's screen redrawn in the terminal, and says how it
/// ended; Ctrl-C stops the program and the motors.
int runProgramFile(const std::string& vPath, bool vWait, const CommandContext& vContext);

} // namespace Cli
