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

/// A command line and what it prints, as text and with --json.
struct Expected {
    std::vector<std::string> arguments;
    std::string text;
    std::string json;
};

/// Runs each command line on the link, once as it is and once with --json, and expects success
/// with the given outputs.
void expectOutputs(const std::vector<Expected>& vCases, const std::string& vLink);

} // namespace OstrelTest
