/*
 * Refuses each NXC compile with a message giving the nbc command to run, leaving the byte vector
 * untouched.
 */
#include "support/nxc_compile.h"

namespace Cli {

std::string compileNxc(const std::string& vSource, std::vector<std::uint8_t>&) {
    return "cannot compile " + vSource +
           ": the Windows build of ostrel does not run nbc, the NXC compiler; compile it into an "
           ".rxe file (nbc -O=PROGRAM.rxe " +
           vSource + ") and run that";
}

} // namespace Cli
