/*
 * Builds the whole command line, parses it and turns the outcome into an exit code. Global options
 * are declared first, then every command registers itself with the shared context and exit code.
 * Parsing fills the options and runs the chosen command's callback, which leaves its result in
 * that exit code.
 */
#include "ostrel_app.h"

#include "battery_command.h"
#include "cli_context.h"
#include "demo_command.h"
#include "files_command.h"
#include "info_command.h"
#include "keepalive_command.h"
#include "message_command.h"
#include "motor_command.h"
#include "name_command.h"
#include "program_command.h"
#include "sensor_command.h"
#include "sim_command.h"
#include "sound_command.h"
#include "tone_command.h"
#include "watch_command.h"

#include <ostream>

namespace Cli {
namespace {

constexpr char kExamples[] = R"(Examples:
  ostrel info                              the first USB brick
  ostrel --link bt://NXT battery           a brick over Bluetooth, by name
  ostrel tone 440 500 --link sim://        the built-in virtual brick
  ostrel motor A forward 75 --degrees 360 --wait
  ostrel sensor 1 touch --json
  ostrel watch 4 ultrasonic --interval 100

Exit codes: 0 done, 1 the brick or the link failed, 2 usage error, 3 no brick found.
The link comes from --link, else from OSTREL_LINK, else the first USB brick.)";

// Global options are accepted after a command's name too, at any depth.
void passGlobalOptionsThrough(CLI::App& vCommand) {
    // The empty filter matters: it yields all registered subcommands, while the call without an
    // argument yields only those already parsed.
    for (auto* lSubcommand : vCommand.get_subcommands({})) {
        // An option the subcommand does not know is handed to its parent. Set at each level, this
        // lets --json climb from a nested command up to the top.
        lSubcommand->fallthrough();
        passGlobalOptionsThrough(*lSubcommand);
    }
}

} // namespace

int runOstrel(int vArgc, const char* const* vArgv, std::ostream& vOut, std::ostream& vErr,
              bool vTerminal) {
    CLI::App lApp{"ostrel: drive a LEGO MINDSTORMS NXT brick from the shell", "ostrel"};
    lApp.set_version_flag("--version", std::string("ostrel ") + OSTREL_VERSION);
    GlobalOptions lOptions;
    lApp.add_option("--link", lOptions.link,
                    "Link URI (tcp://HOST:PORT, usb://[SERIAL], bt://NAME, serial://PATH, sim://); "
                    "overrides OSTREL_LINK")
        ->envname("OSTREL_LINK");
    lApp.add_flag("--json", lOptions.json, "Machine-readable output");
    // Exactly one command is needed, so a bare "ostrel" is a usage error.
    lApp.require_subcommand(1);
    lApp.footer(kExamples);

    CommandContext lContext{lOptions, vOut, vErr, vTerminal};
    // Callbacks such as info's hold references to this and to lContext, so both must stay alive
    // until parse() returns.
    int lExitCode = kExitOk;
    setupInfoCommand(lApp, lContext, lExitCode);
    setupBatteryCommand(lApp, lContext, lExitCode);
    setupToneCommand(lApp, lContext, lExitCode);
    setupNameCommand(lApp, lContext, lExitCode);
    setupMotorCommand(lApp, lContext, lExitCode);
    setupSensorCommand(lApp, lContext, lExitCode);
    setupWatchCommand(lApp, lContext, lExitCode);
    setupDemoCommand(lApp, lContext, lExitCode);
    setupSimCommand(lApp, lContext, lExitCode);
    setupKeepAliveCommand(lApp, lContext, lExitCode);
    setupProgramCommand(lApp, lContext, lExitCode);
    setupMessageCommand(lApp, lContext, lExitCode);
    setupSoundCommand(lApp, lContext, lExitCode);
    setupFilesCommand(lApp, lContext, lExitCode);
    // Has to come after every setup call, as it reaches only the commands registered by then.
    passGlobalOptionsThrough(lApp);

    try {
        // The command itself runs inside this call, not after it.
        lApp.parse(vArgc, vArgv);
    } catch (const CLI::ParseError& vError) {
        // --help and --version arrive here as exceptions too. exit() prints the text and returns 0
        // for them; every other parse error gives a nonzero code, which becomes the one usage
        // code.
        const int lParseExit = lApp.exit(vError, vOut, vErr);
        return lParseExit == 0 ? kExitOk : kExitUsage;
    }
    return lExitCode;
}

} // namespace Cli
