#include "commands/sim_command.h"

#include "commands/serve_command.h"

namespace Cli {

void setupSimCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<ServeOptions>();
    auto* lCommand = vApp.add_subcommand(
        "sim", "Serve a virtual brick over TCP (and a pseudo-terminal) until interrupted; "
               "short for serve --link sim://");
    addServingOptions(*lCommand, *lOptions);
    addWorldOptions(*lCommand, *lOptions);
    addDeviceOptions(*lCommand, *lOptions);
    lCommand->callback([lCommand, lOptions, &vContext, &vExitCode] {
        // Has to come before runServe, which reads the options and cannot ask the parsed command
        // line itself.
        noteServingOptions(*lCommand, *lOptions);
        runServe("sim://", *lOptions, vContext, vExitCode);
    });
}

} // namespace Cli
