/*
 * Reads names, usage lines, footers and allowed values back out of CLI11's command definitions, so
 * that text generated from them follows the definitions. Commands are walked upwards through their
 * parents to build full names and usage. Footers and type names are plain strings in CLI11, so
 * they are parsed here by their layout, and definitions have to keep to that layout.
 */
#include "support/command_tree.h"

#include <sstream>

namespace Cli {
namespace {

constexpr char kGlobalHeading[] = "Global options (";

// Empty parts in the middle are kept, which commandFooter() needs to see blank lines; empty text
// gives no parts, and a separator at the very end adds none.
std::vector<std::string> split(const std::string& vText, char vSeparator) {
    std::vector<std::string> lParts;
    std::istringstream lStream(vText);
    for (std::string lPart; std::getline(lStream, lPart, vSeparator);) {
        lParts.push_back(lPart);
    }
    return lParts;
}

} // namespace

std::string commandWords(const CLI::App& vCommand) {
    return vCommand.get_parent() == nullptr
               ? vCommand.get_name()
               : commandWords(*vCommand.get_parent()) + " " + vCommand.get_name();
}

std::string commandUsage(const CLI::App& vCommand) {
    std::string lWords = vCommand.get_name();
    for (const CLI::App* lParent = vCommand.get_parent(); lParent != nullptr;
         lParent = lParent->get_parent()) {
        std::string lPositionals;
        for (const CLI::Option* lOption : commandOptions(*lParent)) {
            lPositionals += lOption->get_positional() ? " " + lOption->get_name() : "";
        }
        // The walk goes from the inside out, so each parent is put in front. A parent's
        // positionals stand between its name and the subcommand, where they are typed.
        lWords = lParent->get_name() + lPositionals + " " + lWords;
    }
    std::string lOwn;
    bool lOptions = false;
    for (const CLI::Option* lOption : commandOptions(vCommand)) {
        if (!lOption->get_positional()) {
            lOptions = true;
            continue;
        }
        const bool lMany = lOption->get_expected_max() > 1;
        const std::string lName = lOption->get_name() + (lMany ? "..." : "");
        lOwn += " " + (lOption->get_required() ? lName : "[" + lName + "]");
    }
    // The empty filter makes CLI11 list the defined subcommands; the call without an argument
    // would list those parsed from the command line.
    const bool lCommands = !vCommand.get_subcommands({}).empty();
    return lWords + (lOptions ? " [OPTIONS]" : "") + lOwn + (lCommands ? " COMMAND" : "");
}

std::vector<const CLI::Option*> commandOptions(const CLI::App& vCommand) {
    const CLI::Option* lHelp = vCommand.get_help_ptr();
    // The help option is recognised by its pointer, so this works whatever it is called.
    return vCommand.get_options([lHelp](const CLI::Option* vOption) { return vOption != lHelp; });
}

CommandFooter commandFooter(const CLI::App& vCommand) {
    CommandFooter lFooter;
    bool lInExamples = false;
    for (const std::string& lLine : split(vCommand.get_footer(), '\n')) {
        // The global options' section ends the footer for this purpose: neither it nor what
        // follows is returned.
        if (lLine.rfind(kGlobalHeading, 0) == 0) {
            break;
        }
        if (lLine == "Example:" || lLine == "Examples:") {
            lInExamples = true;
        } else if (lLine.empty()) {
            lInExamples = false;
            lFooter.prose.emplace_back();
        } else if (lInExamples) {
            // The indentation is cut: "Examples:\n  ostrel stop" gives the example "ostrel stop"
            // and no prose. A blank line ends the examples, and later lines are prose again.
            lFooter.examples.push_back(lLine.substr(lLine.find_first_not_of(' ')));
        } else {
            lFooter.prose.push_back(lLine);
        }
    }
    while (!lFooter.prose.empty() && lFooter.prose.back().empty()) {
        lFooter.prose.pop_back();
    }
    return lFooter;
}

// CLI11 gives a flag an expected maximum of 0.
bool takesValue(const CLI::Option& vOption) { return vOption.get_expected_max() != 0; }

std::vector<std::string> optionChoices(const CLI::Option& vOption) {
    const std::string lType = vOption.get_type_name();
    // CLI11 appends a check's description to the type after a colon, so "TEXT:{on,off}" leaves
    // "{on,off}" and yields "on" and "off".
    const auto lColon = lType.find(':');
    if (lColon == std::string::npos) {
        return {};
    }
    std::string lChecks = lType.substr(lColon + 1);
    if (lChecks.size() > 2 && lChecks.front() == '{' && lChecks.back() == '}') {
        return split(lChecks.substr(1, lChecks.size() - 2), ',');
    }
    // The form "A|B|C" counts as choices only without spaces, so a description written as a phrase
    // is not split into words to offer.
    if (lChecks.find('|') != std::string::npos && lChecks.find(' ') == std::string::npos) {
        return split(lChecks, '|');
    }
    return {};
}

} // namespace Cli
