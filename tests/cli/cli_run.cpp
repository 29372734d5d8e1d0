/*
 * Calls the tool's entry point in-process with string streams in place of the console, then hands
 * back exit code and both texts.
 */
#include "cli_run.h"

#include "ostrel_app.h"

#include <sstream>

namespace OstrelTest {

CliRun runCli(const std::vector<std::string>& vArguments, bool vTerminal) {
    std::vector<const char*> lArgv{"ostrel"};
    for (const auto& lArgument : vArguments) {
        // The pointers borrow from vArguments, which outlives the call.
        lArgv.push_back(lArgument.c_str());
    }
    std::ostringstream lOut;
    std::ostringstream lErr;
    CliRun lRun;
    lRun.exitCode =
        Cli::runOstrel(static_cast<int>(lArgv.size()), lArgv.data(), lOut, lErr, vTerminal);
    lRun.out = lOut.str();
    lRun.err = lErr.str();
    return lRun;
}

} // namespace OstrelTest
