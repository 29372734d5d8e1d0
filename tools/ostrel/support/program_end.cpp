/*
 * Puts a program's status into words, one set for JSON and one for sentences. Neither switch has a
 * default, so a compiler can warn about an unhandled status; such a value gets the words for Idle.
 */
#include "support/program_end.h"

namespace Cli {

const char* programEndWord(Ostrel::ProgramStatus vStatus) {
    switch (vStatus) {
    case Ostrel::ProgramStatus::Ended: return "ended";
    case Ostrel::ProgramStatus::Running: return "running";
    case Ostrel::ProgramStatus::Failed: return "failed";
    case Ostrel::ProgramStatus::Stopped: return "stopped";
    case Ostrel::ProgramStatus::Idle: break;
    }
    // followProgram() also writes this as "ended" when the brick no longer shows how the program
    // ended.
    return "idle";
}

const char* programEndWords(Ostrel::ProgramStatus vStatus) {
    switch (vStatus) {
    case Ostrel::ProgramStatus::Ended: return "ended";
    case Ostrel::ProgramStatus::Running: return "is running";
    case Ostrel::ProgramStatus::Failed:
        return "stopped on an error: the brick could not load it or could not run one of its "
               "instructions (its screen says File error!)";
    case Ostrel::ProgramStatus::Stopped: return "was stopped";
    case Ostrel::ProgramStatus::Idle: break;
    }
    // The brick has shown how it ended and no longer tells.
    return "ran last";
}

} // namespace Cli
