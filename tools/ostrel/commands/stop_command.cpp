#include "commands/stop_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/motors_going.h"

#include <nlohmann/json.hpp>

namespace Cli {

int runStopCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    // The sound stops first: its request gets no reply, and the motor states read back at the
    // end of brakeThenCoast say the brick took in everything sent before them.
    lBlock->stopTone();
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    if (!brakeThenCoast(*lBlock, {0, 1, 2})) {
        return checkLastExchange(*lBlock, vContext);
    }
    writeResult(vContext, JsonObject().add("motors", {"A", "B", "C"}).addFlag("sound", true),
                "stopped motors A, B and C (braked, then coasting) and the sound");
    return kExitOk;
}

void setupStopCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand("stop", "Stop every motor and any sound playing");
    lCommand->footer("Examples:\n  ostrel stop\n  ostrel stop --link bt://NXT");
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runStopCommand(vContext); });
}

} // namespace Cli
