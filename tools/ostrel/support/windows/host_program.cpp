#include "support/host_program.h"

namespace Cli {

// A Windows ostrel has no robot world to drive, so no host program is run for one.
HostProgram::~HostProgram() = default;

std::string HostProgram::start(const std::string&, const std::string&, const std::string&) {
    return "host programs are run on Linux only";
}

bool HostProgram::running() { return false; }

void HostProgram::stop() {}

} // namespace Cli
