#pragma once

#include <string>
#include <vector>

namespace OstrelTest {

/// What one run of the ostrel tool printed and returned.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs the ostrel tool in-process on these arguments (without the program name).
CliRun runCli(const std::vector<std::string>& vArguments, bool vTerminal = false);

} // namespace OstrelTest
