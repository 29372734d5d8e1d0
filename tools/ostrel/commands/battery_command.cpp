/*
 * Reads the battery voltage over a connection of its own and writes it as a result; the
 * subcommand's callback stores the returned exit code for the tool.
 */
#include "commands/battery_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"

namespace Cli {

int runBatteryCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    const int lMillivolts = lBlock->getBatteryLevel();
    // kExitOk is 0, so this branch is taken only for a failure, which checkLastExchange() has
    // reported by then.
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    writeResult(vContext, JsonObject().addNumber("millivolts", lMillivolts),
                std::to_string(lMillivolts) + " mV");
    return kExitOk;
}

void setupBatteryCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand("battery", "Show the battery voltage");
    lCommand->footer("Example:\n  ostrel battery --json");
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runBatteryCommand(vContext); });
}

} // namespace Cli
