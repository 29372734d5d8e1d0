/*
 * Runs the ostrel tool inside the test process and captures both output streams and the exit code.
 * expectOutputs builds on runCli: it appends --link to a copy of the case's arguments, runs it,
 * then appends --json to that same list and runs it again.
 */
#include "cli_run.h"

#include "support/ostrel_app.h"

#include <gtest/gtest.h>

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

void expectOutputs(const std::vector<Expected>& vCases, const std::string& vLink) {
    for (const auto& lCase : vCases) {
        auto lArguments = lCase.arguments;
        lArguments.insert(lArguments.end(), {"--link", vLink});
        const CliRun lText = runCli(lArguments);
        EXPECT_EQ(lText.exitCode, 0) << lText.err;
        EXPECT_EQ(lText.out, lCase.text);
        lArguments.push_back("--json");
        const CliRun lJson = runCli(lArguments);
        EXPECT_EQ(lJson.exitCode, 0) << lJson.err;
        EXPECT_EQ(lJson.out, lCase.json);
    }
}

} // namespace OstrelTest
