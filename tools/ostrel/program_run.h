#pragma once

#include "cli_context.h"

#include <string>

namespace Cli {

/// `ostrel program run FILE`: an .rxe file as it is, or NXC source compiled by Debian's nbc
/// first, put on the brick (over a file of the same name) and started, after stopping
/// whatever program runs.
int runProgramFile(const std::string& vPath, const CommandContext& vContext);

} // namespace Cli
