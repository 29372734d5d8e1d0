#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

// What the man pages and the completion read from the tool's command definitions.
namespace Cli {

/// The command's words from the tool's name on: "ostrel motor forward".
std::string commandWords(const CLI::App& vCommand);

/// The command's usage: its words with the positionals of the commands above it, then its own
/// options and positionals: "ostrel motor PORT forward [OPTIONS] POWER".
std::string commandUsage(const CLI::App& vCommand);

/// The options of the command, positionals included, without its --help.
std::vector<const CLI::Option*> commandOptions(const CLI::App& vCommand);

/// The command's own footer, split: the prose, and the example command lines (those under
/// "Example:" or "Examples:"), without the global options every footer ends with.
struct CommandFooter {
    std::vector<std::string> prose;
    std::vector<std::string> examples;
};
CommandFooter commandFooter(const CLI::App& vCommand);

/// Whether the option takes a value (a flag does not).
bool takesValue(const CLI::Option& vOption);

/// The words an option's value is one of ("A|B|C", {"usb","bluetooth"} checks); none when free.
std::vector<std::string> optionChoices(const CLI::Option& vOption);

} // namespace Cli
