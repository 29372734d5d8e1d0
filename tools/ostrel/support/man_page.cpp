/*
 * Builds roff man pages from CLI11 command definitions, one for the whole tool and one for a
 * single command with everything below it. Text from the definitions goes through roff() or
 * roffLine(), so that it is not read as markup, while the macros around it are written literally.
 * Both page functions begin with header() and append their sections in order. describeCommands()
 * walks the subcommands and gathers their examples, which the page prints together afterwards.
 */
#include "support/man_page.h"

#include "support/command_tree.h"

#include <algorithm>
#include <cctype>

namespace Cli {
namespace {

// Text as roff shows it: backslashes and minus signs kept, no line taken for a request.
std::string roff(const std::string& vText) {
    // roff may print a bare "-" as a hyphen, which breaks an option copied from the page; "\-"
    // stays a minus sign. "a-b" becomes "a\-b".
    std::string lOut;
    for (const char lChar : vText) {
        lOut += lChar == '\\'  ? std::string("\\e")
                : lChar == '-' ? std::string("\\-")
                               : std::string(1, lChar);
    }
    return lOut;
}

std::string roffLine(const std::string& vLine) {
    // roff reads a line that starts with a dot or an apostrophe as a request; the zero-width "\&"
    // in front prevents that, so ".rxe" becomes "\&.rxe". Since just the front is checked, vLine
    // must be a single line.
    const bool lRequestLike = !vLine.empty() && (vLine.front() == '.' || vLine.front() == '\'');
    return (lRequestLike ? "\\&" : "") + roff(vLine) + "\n";
}

std::string upper(std::string vText) {
    // The lambda takes unsigned char because std::toupper() is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(vText.begin(), vText.end(), vText.begin(),
                   [](unsigned char vChar) { return static_cast<char>(std::toupper(vChar)); });
    return vText;
}

std::string pageName(const CLI::App& vCommand) {
    // "ostrel motor forward" becomes "ostrel-motor-forward", a name without spaces.
    std::string lName = commandWords(vCommand);
    std::replace(lName.begin(), lName.end(), ' ', '-');
    return lName;
}

std::string header(const std::string& vName, const std::string& vVersion,
                   std::string vDescription) {
    // The tool's own description begins with its name, which the NAME line already gives.
    if (vDescription.rfind(vName + ": ", 0) == 0) {
        // For the name "ostrel" this removes 6 + 2 = 8 characters: the name, the colon and the
        // space.
        vDescription.erase(0, vName.size() + 2);
    }
    return ".TH \"" + upper(vName) + "\" \"1\" \"\" \"ostrel " + vVersion +
           "\" \"User Commands\"\n.SH NAME\n" + roff(vName) + " \\- " + roff(vDescription) + "\n";
}

std::string paragraphs(const std::vector<std::string>& vLines) {
    std::string lText;
    for (const std::string& lLine : vLines) {
        // An empty line becomes a paragraph break; the other lines are escaped and left for roff
        // to fill.
        lText += lLine.empty() ? ".PP\n" : roffLine(lLine);
    }
    return lText;
}

std::string optionEntry(const CLI::Option& vOption) {
    std::string lName;
    if (vOption.get_positional()) {
        lName = "\\fI" + roff(vOption.get_name()) + "\\fR";
    } else {
        // Short names come before long ones, so the names p and port give "-p, --port", followed
        // by the value's type if there is one.
        for (const auto& lShort : vOption.get_snames()) {
            lName += (lName.empty() ? "" : ", ") + std::string("\\fB\\-") + roff(lShort) + "\\fR";
        }
        for (const auto& lLong : vOption.get_lnames()) {
            lName += (lName.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + roff(lLong) + "\\fR";
        }
        if (takesValue(vOption)) {
            lName += " \\fI" + roff(vOption.get_type_name()) + "\\fR";
        }
    }
    std::string lText = vOption.get_description();
    // A positional's heading shows its name alone, so its type goes in front of the description
    // instead.
    if (vOption.get_positional() && !vOption.get_type_name().empty()) {
        lText = "(" + vOption.get_type_name() + ") " + lText;
    }
    if (!vOption.get_default_str().empty()) {
        lText += " (default: " + vOption.get_default_str() + ")";
    }
    // .TP takes the next line as the heading and indents the text after it, so lName has to stay
    // on one line.
    return ".TP\n" + lName + "\n" + roffLine(lText);
}

// Gives an empty string for a command without options, which commandManPage() uses to leave out
// the section.
std::string optionEntries(const CLI::App& vCommand) {
    std::string lText;
    for (const CLI::Option* lOption : commandOptions(vCommand)) {
        lText += optionEntry(*lOption);
    }
    return lText;
}

std::string examples(const std::vector<std::string>& vLines) {
    if (vLines.empty()) {
        return "";
    }
    // Between .nf and .fi roff keeps the line breaks; otherwise it would run the command lines
    // together.
    std::string lText = ".SH EXAMPLES\n.nf\n";
    for (const std::string& lLine : vLines) {
        lText += roffLine(lLine);
    }
    return lText + ".fi\n";
}

void describeCommands(const CLI::App& vCommand, std::string& vText,
                      std::vector<std::string>& vExamples) {
    // The empty filter makes CLI11 list all defined subcommands; the call without an argument
    // would list those parsed from a command line.
    for (const CLI::App* lSubcommand : vCommand.get_subcommands({})) {
        const CommandFooter lFooter = commandFooter(*lSubcommand);
        // Prose equal to the parent's was inherited from it, so it is left out here.
        const bool lOwnProse = lFooter.prose != commandFooter(vCommand).prose;
        vText += ".SS \"" + roff(commandUsage(*lSubcommand)) + "\"\n" +
                 roffLine(lSubcommand->get_description()) +
                 (lFooter.prose.empty() || !lOwnProse ? "" : ".PP\n" + paragraphs(lFooter.prose)) +
                 optionEntries(*lSubcommand);
        // A command takes its parent's footer until it is given one of its own.
        for (const std::string& lExample : lFooter.examples) {
            // The list may already hold the page's own examples, so an inherited one is found and
            // skipped. The search keeps the order of first appearance.
            if (std::find(vExamples.begin(), vExamples.end(), lExample) == vExamples.end()) {
                vExamples.push_back(lExample);
            }
        }
        // Goes down after the command's own entry, so a parent stands before its children.
        describeCommands(*lSubcommand, vText, vExamples);
    }
}

std::string globalOptions(const CLI::App& vTool, const char* vHeading) {
    return std::string(".SH ") + vHeading + "\n" + optionEntries(vTool);
}

} // namespace

std::string toolManPage(const CLI::App& vTool, const std::string& vVersion) {
    const CommandFooter lFooter = commandFooter(vTool);
    std::string lCommands;
    std::string lSeeAlso;
    for (const CLI::App* lCommand : vTool.get_subcommands({})) {
        lCommands +=
            ".TP\n\\fB" + roff(lCommand->get_name()) + "\\fR\n" +
            roffLine(lCommand->get_description() + "; see " + pageName(*lCommand) + "(1).");
        // Uses roff() and not roffLine(), because the name sits inside font markup on a line that
        // already begins with "\fB".
        lSeeAlso += (lSeeAlso.empty() ? "" : ",\n") + std::string("\\fB") +
                    roff(pageName(*lCommand)) + "\\fR(1)";
    }
    return header(vTool.get_name(), vVersion, vTool.get_description()) +
           ".SH SYNOPSIS\n.B ostrel\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR ...\n.SH DESCRIPTION\n" +
           roffLine(vTool.get_description()) + paragraphs(lFooter.prose) +
           globalOptions(vTool, "OPTIONS") + ".SH COMMANDS\n" + lCommands +
           examples(lFooter.examples) + ".SH SEE ALSO\n" + lSeeAlso + "\n";
}

std::string commandManPage(const CLI::App& vCommand, const std::string& vVersion) {
    const CommandFooter lFooter = commandFooter(vCommand);
    std::string lText = header(pageName(vCommand), vVersion, vCommand.get_description()) +
                        ".SH SYNOPSIS\n" + roffLine(commandUsage(vCommand)) + ".SH DESCRIPTION\n" +
                        roffLine(vCommand.get_description()) +
                        (lFooter.prose.empty() ? "" : ".PP\n" + paragraphs(lFooter.prose));
    const std::string lOwn = optionEntries(vCommand);
    lText += lOwn.empty() ? "" : ".SH OPTIONS\n" + lOwn;
    // Starts with the command's own examples, so they come before those that describeCommands()
    // adds.
    std::vector<std::string> lExamples = lFooter.examples;
    std::string lCommands;
    describeCommands(vCommand, lCommands, lExamples);
    lText += lCommands.empty() ? "" : ".SH COMMANDS\n" + lCommands;
    const CLI::App* lTool = &vCommand;
    // Climbs to the topmost command, since the global options are defined there; "ostrel motor
    // forward" takes two steps.
    while (lTool->get_parent() != nullptr) {
        lTool = lTool->get_parent();
    }
    return lText + examples(lExamples) + globalOptions(*lTool, "GLOBAL OPTIONS") +
           ".SH SEE ALSO\n\\fBostrel\\fR(1)\n";
}

} // namespace Cli
