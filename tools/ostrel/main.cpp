#include "battery_command.h"
#include "cli_context.h"
#include "sim_command.h"

#include <iostream>

int main(int argc, char **argv) {
    CLI::App lApp{"ostrel: drive a LEGO MINDSTORMS NXT brick from the shell"};
    lApp.set_version_flag("--version", std::string("ostrel ") + OSTREL_VERSION);
    Cli::GlobalOptions lOptions;
    lApp.add_option("--link", lOptions.link,
                    "Link URI (tcp://HOST:PORT, usb://[SERIAL], bt://NAME, serial://PATH, sim://); "
                    "overrides OSTREL_LINK")
        ->envname("OSTREL_LINK");
    lApp.add_flag("--json", lOptions.json, "Machine-readable output");
    lApp.require_subcommand(1);

    Cli::CommandContext lContext{lOptions, std::cout, std::cerr};
    int lExitCode = Cli::kExitOk;
    Cli::setupBatteryCommand(lApp, lContext, lExitCode);
    Cli::setupSimCommand(lApp, lContext, lExitCode);
    // Global options are accepted after the command's name too.
    for (auto *lCommand : lApp.get_subcommands({})) {
        lCommand->fallthrough();
    }

    try {
        lApp.parse(argc, argv);
    } catch (const CLI::ParseError &vError) {
        const int lParseExit = lApp.exit(vError);
        return lParseExit == 0 ? Cli::kExitOk : Cli::kExitUsage;
    }
    return lExitCode;
}
