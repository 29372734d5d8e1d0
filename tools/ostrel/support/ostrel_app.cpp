/*
 * Builds the tool's whole command line with CLI11 and runs one call of the tool through it.
 * defineOstrel binds the commands to a context and an exit code that its caller owns, and parsing
 * then runs the chosen command's callback, which leaves its result in that exit code. Because the
 * callbacks hold references, those objects must live until the parse is over. A parse error goes
 * through usageMessage, which puts it in the tool's own words. visitOstrel builds the same tree
 * but parses nothing, for callers that only want to walk it.
 */
#include "support/ostrel_app.h"

#include "commands/battery_command.h"
#include "commands/button_command.h"
#include "commands/demo_command.h"
#include "commands/doctor_command.h"
#include "commands/drive_command.h"
#include "commands/files_command.h"
#include "commands/fleet_command.h"
#include "commands/i2c_command.h"
#include "commands/info_command.h"
#include "commands/irlink_command.h"
#include "commands/keepalive_command.h"
#include "commands/message_command.h"
#include "commands/motor_command.h"
#include "commands/name_command.h"
#include "commands/pilot_command.h"
#include "commands/ports_command.h"
#include "commands/program_command.h"
#include "commands/record_command.h"
#include "commands/screen_command.h"
#include "commands/sensor_command.h"
#include "commands/serve_command.h"
#include "commands/set_command.h"
#include "commands/sim_command.h"
#include "commands/sound_command.h"
#include "commands/stop_command.h"
#include "commands/tone_command.h"
#include "commands/watch_command.h"
#include "commands/world_command.h"
#include "support/command_context.h"
#include "support/command_output.h"
#include "support/suggestion.h"
#include <CLI/CLI.hpp>

#include <iostream>

namespace Cli {
namespace {

constexpr char kDescription[] = "ostrel: drive a LEGO MINDSTORMS NXT brick from the shell";

// Becomes the footer of the root command, which CLI11 hands down to commands created after it is
// set; shareGlobalOptions takes it off again.
constexpr char kExamples[] = R"(Examples:
  ostrel info                              the first USB brick
  ostrel --link bt://NXT battery           a brick over Bluetooth, by name
  ostrel tone 440 500 --link sim://        the built-in virtual brick
  ostrel motor A forward 75 --degrees 360 --wait
  ostrel sensor 1 touch --json
  ostrel watch 4 ultrasonic 1 touch A --csv --duration 10
  ostrel sensor 2 compass
  ostrel i2c 1 identify
  ostrel help motor                        one command's options and examples

Exit codes: 0 done, 1 the brick, the link or the set-up failed, 2 usage error,
3 no brick found, 130 interrupted (Ctrl-C; 143 for SIGTERM).
The link comes from --link, else from OSTREL_LINK, else the first USB brick.)";

// The options themselves are defined on the root, so a command's own help would not list them.
// This text is kept by hand: change it together with the options in defineOstrel.
constexpr char kGlobalOptions[] = R"(Global options (before or after the command):
  --link URI|NAME   tcp://HOST:PORT[?bt], usb://[SERIAL], bt://NAME, serial://PATH,
                    sim://, or a name from bricks.conf; overrides OSTREL_LINK
  --json            machine-readable output; errors as {"error":...,"code":...} on stderr
  --trace           every telegram in hex on stderr, with its time and link)";

// The usage line names the parents' positionals too: "ostrel motor PORT forward POWER".
class OstrelFormatter : public CLI::Formatter {
public:
    // Climbs from the command to the root, putting each parent's name and positionals in front.
    // For `forward`, the first step gives "motor PORT forward" and the next "ostrel motor PORT
    // forward"; CLI11 then adds the command's own options and positionals. The name passed in is
    // ignored.
    std::string make_usage(const CLI::App* vApp, std::string) const override {
        std::string lName = vApp->get_name();
        for (const CLI::App* lParent = vApp->get_parent(); lParent != nullptr;
             lParent = lParent->get_parent()) {
            std::string lPositionals;
            for (const CLI::Option* lOption : lParent->get_options(
                     [](const CLI::Option* vOption) { return vOption->get_positional(); })) {
                lPositionals += " " + lOption->get_name();
            }
            lName = lParent->get_name() + lPositionals + " " + lName;
        }
        return CLI::Formatter::make_usage(vApp, lName);
    }
};

// Global options are accepted after a command's name too, at any depth, and every command's
// help lists them after its own examples.
void shareGlobalOptions(CLI::App& vCommand) {
    // With an empty filter, get_subcommands gives all the commands defined; without an argument it
    // gives those met on the command line. The rest of the file relies on the difference.
    for (auto* lSubcommand : vCommand.get_subcommands({})) {
        // An option the command does not know is offered to its parent, which is how `ostrel tone
        // 440 500 --json` reaches the root's flag.
        lSubcommand->fallthrough();
        // A top-level command whose footer equals the root's has no examples of its own, only the
        // inherited ones, and those are dropped.
        const std::string lOwn =
            lSubcommand->get_footer() == vCommand.get_footer() && vCommand.get_parent() == nullptr
                ? ""
                : lSubcommand->get_footer();
        // Adds to the footer already there, so this may run only once on a tree; a second run
        // would list the options twice.
        lSubcommand->footer(lOwn.empty() ? kGlobalOptions : lOwn + "\n\n" + kGlobalOptions);
        shareGlobalOptions(*lSubcommand);
    }
}

std::vector<std::string> commandNames(const CLI::App& vApp) {
    std::vector<std::string> lNames;
    for (const auto* lSubcommand : vApp.get_subcommands({})) {
        lNames.push_back(lSubcommand->get_name());
    }
    return lNames;
}

std::string commandList(const std::vector<std::string>& vNames) {
    std::string lList;
    for (const auto& lName : vNames) {
        lList += (lList.empty() ? "" : ", ") + lName;
    }
    return lList;
}

// Follows the commands marked as parsed, down to the last one. usageMessage needs this after a
// failed parse too, where the commands read before the error are still marked. With none marked,
// the answer is the app passed in.
const CLI::App* deepestParsed(const CLI::App& vApp) {
    for (const auto* lSubcommand : vApp.get_subcommands({})) {
        if (lSubcommand->parsed()) {
            return deepestParsed(*lSubcommand);
        }
    }
    return &vApp;
}

// Goes up to the root first, so the names come out in the order they are typed: "ostrel motor
// forward".
std::string commandPath(const CLI::App& vApp) {
    return vApp.get_parent() == nullptr ? vApp.get_name()
                                        : commandPath(*vApp.get_parent()) + " " + vApp.get_name();
}

// The long options a command takes, its parents' included (they fall through to them).
std::vector<std::string> optionNames(const CLI::App& vApp) {
    std::vector<std::string> lNames;
    for (const CLI::App* lApp = &vApp; lApp != nullptr; lApp = lApp->get_parent()) {
        for (const CLI::Option* lOption : lApp->get_options()) {
            for (const auto& lName : lOption->get_lnames()) {
                lNames.push_back("--" + lName);
            }
        }
    }
    return lNames;
}

// CLI11's own sentences ("--wait requires --degrees", "POWER is required") in the tool's words.
std::string reworded(const CLI::Error& vError, const std::string& vWhere) {
    const std::string lWhat = vError.what();
    // Splits CLI11's sentence around a mark: "--wait requires --degrees" gives "--wait" and
    // "--degrees". A mark that is not there gives two empty strings. The marks are CLI11's own
    // English wording and have to follow it if it changes.
    const auto lCut = [&lWhat](const std::string& vMark) {
        const std::size_t lAt = lWhat.find(vMark);
        return lAt == std::string::npos
                   ? std::pair<std::string, std::string>{}
                   : std::pair{lWhat.substr(0, lAt), lWhat.substr(lAt + vMark.size())};
    };
    if (dynamic_cast<const CLI::RequiresError*>(&vError) != nullptr) {
        const auto lParts = lCut(" requires ");
        return lParts.first + " needs " + lParts.second + " as well";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&vError) != nullptr) {
        const auto lParts = lCut(" is required");
        // "POWER is required" becomes "`ostrel motor forward` needs POWER".
        return vWhere + " needs " + lParts.first;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&vError) != nullptr) {
        // What stands before the first ": " is the option's name; without that mark the whole
        // sentence is used.
        const auto lParts = lCut(": ");
        return (lParts.first.empty() ? lWhat : lParts.first) + " needs a value";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&vError) != nullptr) {
        // "Could not convert: --port = abc"
        const auto lParts = lCut(" = ");
        // The name is what follows the last blank, so the example gives "--port: must be a number,
        // not 'abc'". With no blank, npos + 1 wraps to 0 and the whole part is taken.
        const std::size_t lName = lParts.first.rfind(' ');
        return lParts.first.empty() ? lWhat
                                    : lParts.first.substr(lName + 1) + ": must be a number, not '" +
                                          lParts.second + "'";
    }
    // Other errors pass unchanged, among them the refusals of the validators, which are already in
    // the tool's words.
    return lWhat;
}

// The parser's complaint in plain words, with the nearest command or option for one that is
// unknown.
std::string usageMessage(const CLI::App& vApp, const CLI::ParseError& vError) {
    // The order of the cases matters: a leftover word explains more than the error CLI11 happened
    // to raise, so leftovers are looked at first and the error's own text comes last.
    const CLI::App* lDeepest = deepestParsed(vApp);
    const auto lNames = commandNames(*lDeepest);
    // True collects the leftovers of the subcommands as well, not just those of the root.
    const auto lLeft = vApp.remaining(true);
    const std::string lWhere = lDeepest == &vApp ? "" : " for `" + commandPath(*lDeepest) + "`";
    if (!lLeft.empty() && lLeft.front().rfind("--", 0) == 0) {
        // The value is cut off before the search for a near name: `--jsn=1` is looked up as
        // `--jsn`.
        const std::string lOption = lLeft.front().substr(0, lLeft.front().find('='));
        const std::string lNearest = didYouMean(lOption, optionNames(*lDeepest));
        return "unknown option `" + lOption + "`" + lWhere + lNearest;
    }
    // Where a command has commands under it, a leftover word is taken for a mistyped one. If no
    // name is near, the message lists them all.
    if (!lNames.empty() && !lLeft.empty() && lLeft.front().rfind('-', 0) != 0) {
        const std::string lNearest = didYouMean(lLeft.front(), lNames);
        return "unknown command `" + lLeft.front() + "`" + lWhere +
               (lNearest.empty() ? "; it takes " + commandList(lNames) : lNearest);
    }
    // Without a filter these are the commands met, so this is the case where none was given. Plain
    // `ostrel` ends here.
    if (!lNames.empty() && lDeepest->get_subcommands().empty() &&
        std::string(vError.what()).find("subcommand") != std::string::npos) {
        return "`" + commandPath(*lDeepest) + "` needs a command: " + commandList(lNames);
    }
    // Reached by leftovers the tests above let through, such as an extra word after a command that
    // has none under it.
    if (dynamic_cast<const CLI::ExtrasError*>(&vError) != nullptr && !lLeft.empty()) {
        return "`" + commandPath(*lDeepest) + "` takes nothing more, not `" + lLeft.front() + "`";
    }
    return reworded(vError, "`" + commandPath(*lDeepest) + "`");
}

// Looks at the raw arguments, because a parse that failed may have stopped before the flag was
// stored. Starts at 1 to skip the program's name.
bool asksForJson(int vArgc, const char* const* vArgv) {
    for (int lIndex = 1; lIndex < vArgc; ++lIndex) {
        if (std::string(vArgv[lIndex]) == "--json") {
            return true;
        }
    }
    return false;
}

// `ostrel help [COMMAND...]`: the help of the command named, as its --help shows it.
void setupHelpCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // Shared, because CLI11 fills the words and the callback reads them long after this function
    // has returned; the callback's copy keeps them alive.
    auto lWords = std::make_shared<std::vector<std::string>>();
    auto* lCommand = vApp.add_subcommand("help", "Show the help of ostrel or of one command");
    lCommand->add_option("COMMAND", *lWords, "A command, e.g. motor, or motor forward");
    lCommand->footer("Examples:\n  ostrel help\n  ostrel help motor forward");
    lCommand->callback([lWords, &vApp, &vContext, &vExitCode] {
        const CLI::App* lApp = &vApp;
        // Goes one level down for each word: `help motor forward` walks from the root to motor,
        // then to forward. With no words the loop is skipped and the root's own help is shown.
        for (const auto& lWord : *lWords) {
            const CLI::App* lNext = nullptr;
            for (const auto* lSubcommand : lApp->get_subcommands({})) {
                lNext =
                    lowerCase(lSubcommand->get_name()) == lowerCase(lWord) ? lSubcommand : lNext;
            }
            if (lNext == nullptr) {
                reportError(vContext,
                            "no command `" + lWord + "`" +
                                (lApp == &vApp ? "" : " in `" + commandPath(*lApp) + "`") +
                                didYouMean(lWord, commandNames(*lApp)));
                // COMMAND takes any text, so an unknown name is no parse error, and the callback
                // has to set the usage code itself.
                vExitCode = kExitUsage;
                return;
            }
            lApp = lNext;
        }
        vContext.out << lApp->help();
        vExitCode = kExitOk;
    });
}

// The whole command tree, each command's callback bound to `vContext` and `vExitCode`.
void defineOstrel(CLI::App& lApp, GlobalOptions& lOptions, CommandContext& lContext,
                  int& lExitCode) {
    // CLI11 copies the formatter and the footer to a subcommand when it is created, so both must
    // be set before the first setup call below.
    lApp.formatter(std::make_shared<OstrelFormatter>());
    lApp.set_version_flag("--version", std::string("ostrel ") + OSTREL_VERSION);
    lApp.add_option(
        "--link", lOptions.link,
        "Link URI (tcp://HOST:PORT[?bt], usb://[SERIAL], bt://NAME, serial://PATH, sim://) "
        "or a name from bricks.conf; overrides OSTREL_LINK");
    lApp.add_flag("--json", lOptions.json,
                  "Machine-readable output; errors as {\"error\":...,\"code\":...} on stderr");
    lApp.add_flag("--trace", lOptions.trace, "Every telegram in hex on stderr");
    // Exactly one command: `ostrel` alone is a usage error.
    lApp.require_subcommand(1);
    lApp.footer(kExamples);
    // The order of these calls is the order of the commands in the help and in the lists that
    // error messages give.
    setupInfoCommand(lApp, lContext, lExitCode);
    setupBatteryCommand(lApp, lContext, lExitCode);
    setupToneCommand(lApp, lContext, lExitCode);
    setupNameCommand(lApp, lContext, lExitCode);
    setupMotorCommand(lApp, lContext, lExitCode);
    setupStopCommand(lApp, lContext, lExitCode);
    setupDriveCommand(lApp, lContext, lExitCode);
    setupPilotCommand(lApp, lContext, lExitCode);
    setupSensorCommand(lApp, lContext, lExitCode);
    setupWatchCommand(lApp, lContext, lExitCode);
    setupPortsCommand(lApp, lContext, lExitCode);
    setupRecordCommand(lApp, lContext, lExitCode);
    setupI2cCommand(lApp, lContext, lExitCode);
    setupIrLinkCommand(lApp, lContext, lExitCode);
    setupDemoCommand(lApp, lContext, lExitCode);
    setupSimCommand(lApp, lContext, lExitCode);
    setupWorldCommand(lApp, lContext, lExitCode);
    setupKeepAliveCommand(lApp, lContext, lExitCode);
    setupSetCommand(lApp, lContext, lExitCode);
    setupProgramCommand(lApp, lContext, lExitCode);
    setupMessageCommand(lApp, lContext, lExitCode);
    setupSoundCommand(lApp, lContext, lExitCode);
    setupFilesCommand(lApp, lContext, lExitCode);
    setupScreenCommand(lApp, lContext, lExitCode);
    setupButtonCommand(lApp, lContext, lExitCode);
    setupServeCommand(lApp, lContext, lExitCode);
    setupDoctorCommand(lApp, lContext, lExitCode);
    setupListCommand(lApp, lContext, lExitCode);
    setupFleetCommand(lApp, lContext, lExitCode);
    setupHelpCommand(lApp, lContext, lExitCode);
    // Has to come last, since it reaches only the commands that exist by now, `help` included.
    shareGlobalOptions(lApp);
}

} // namespace

int runOstrel(int vArgc, const char* const* vArgv, std::ostream& vOut, std::ostream& vErr,
              bool vTerminal) {
    CLI::App lApp{kDescription, "ostrel"};
    GlobalOptions lOptions;
    Interruption lInterruption;
    std::vector<std::string> lHeldErrors;
    CommandContext lContext{lOptions, vOut, vErr, vTerminal, lInterruption};
    // The context now points to locals of this call, so nothing may keep it once the call returns.
    lContext.heldErrors = &lHeldErrors;
    int lHeldBrickStatus = -1;
    lContext.heldBrickStatus = &lHeldBrickStatus;
    int lExitCode = kExitOk;
    defineOstrel(lApp, lOptions, lContext, lExitCode);

    try {
        // The chosen command does its whole work in here, as CLI11 runs the callbacks at the end
        // of the parse.
        lApp.parse(vArgc, vArgv);
    } catch (const CLI::ParseError& vError) {
        // CLI11 reports --help and --version as errors with code 0. Its exit() prints the text
        // they ask for, and the tool ends well.
        if (vError.get_exit_code() == 0) {
            lApp.exit(vError, vOut, vErr);
            return kExitOk;
        }
        // Set by hand before the report, so that a usage error also comes out as JSON when JSON
        // was asked for.
        lOptions.json = asksForJson(vArgc, vArgv);
        reportError(lContext, usageMessage(lApp, vError));
        // The hint is left out with --json, where plain text would spoil the output for a program
        // reading it.
        if (!lOptions.json) {
            const CLI::App* lDeepest = deepestParsed(lApp);
            vErr << "Run `"
                 << (lDeepest == &lApp ? "ostrel help" : commandPath(*lDeepest) + " --help")
                 << "` for more.\n";
        }
        // CLI11 has a code of its own for each kind of error; the tool gives them all the one
        // usage code.
        lExitCode = kExitUsage;
    }
    // A command that failed once a signal came failed because of it (a wait it cut short);
    // one that serves until a signal comes ends well.
    if (lExitCode != kExitOk && lInterruption.requested()) {
        lExitCode = interruptedExitCode(lInterruption);
    }
    // Takes the exit code as an argument, so it must come after the last change to it.
    writeHeldErrors(lContext, lExitCode);
    return lExitCode;
}

void visitOstrel(const std::function<void(const CLI::App&)>& vVisit) {
    // Lives only for this call, so `vVisit` must not keep the reference it gets. Nothing is
    // parsed, so no command's callback runs and the context serves only to build the tree.
    CLI::App lApp{kDescription, "ostrel"};
    GlobalOptions lOptions;
    Interruption lInterruption;
    CommandContext lContext{lOptions, std::cout, std::cerr, false, lInterruption};
    int lExitCode = kExitOk;
    defineOstrel(lApp, lOptions, lContext, lExitCode);
    vVisit(lApp);
}

} // namespace Cli
