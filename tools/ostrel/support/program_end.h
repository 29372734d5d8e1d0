#pragma once

#include <ostrel/brick_info.h>

namespace Cli {

/// How a program stands, as one word for --json: "idle", "ended", "running", "failed",
/// "stopped".
const char* programEndWord(Ostrel::ProgramStatus vStatus);
/// The same for a sentence after the program's name: "ended", "stopped on an error (the
/// brick shows File error!)", ...
const char* programEndWords(Ostrel::ProgramStatus vStatus);

} // namespace Cli
