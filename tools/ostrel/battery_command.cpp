/*
 * Registers the battery subcommand, whose callback connects, reads the voltage and writes it as
 * JSON or text; a failure leaves its exit code in vExitCode.
 */
#include "battery_command.h"

#include <ostream>

namespace Cli {

void setupBatteryCommand(CLI::App &vApp, CommandContext &vContext, int &vExitCode) {
    auto *lCommand = vApp.add_subcommand("battery", "Show the battery voltage");
    lCommand->callback([&vContext, &vExitCode] {
        auto lBlock = connectBrick(vContext, vExitCode);
        if (!lBlock) {
            return;
        }
        const int lMillivolts = lBlock->getBatteryLevel();
        // getBatteryLevel() returns a plain int, so the outcome has to be checked before
        // lMillivolts is written as a reading.
        const auto &lOutcome = lBlock->getCommunication()->lastOutcome();
        if (!lOutcome.ok()) {
            vContext.err << "ostrel: " << lOutcome.message << "\n";
            vExitCode = exitCodeFor(lOutcome);
            return;
        }
        if (vContext.options.json) {
            vContext.out << "{\"millivolts\":" << lMillivolts << "}\n";
        } else {
            vContext.out << lMillivolts << " mV\n";
        }
    });
}

} // namespace Cli
