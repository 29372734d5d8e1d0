/*
 * Changes one setting of the brick and reports the outcome. The three nested subcommands share one
 * SetOptions: the chosen one records its name in `setting`, and the parent's callback then calls
 * runSetCommand, which branches on that name. Volume and sleep time-out are written and then read
 * back, with the exchange checked after each step, so the result shows what the brick holds. A
 * check that fails ends the command at once with its exit code.
 */
#include "commands/set_command.h"

#include "commands/keepalive_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/number_check.h"

#include <memory>

namespace Cli {

int runSetCommand(const SetOptions& vOptions, const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    if (vOptions.setting == "volume") {
        lBlock->setVolume(vOptions.number);
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        // Read back so that the result shows the volume the brick has, not the number asked for.
        // The exchange is checked before lVolume is written out, so a failed read is not reported
        // as a volume.
        const int lVolume = lBlock->getVolume();
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        writeResult(vContext, JsonObject().addNumber("volume", lVolume),
                    "volume " + std::to_string(lVolume) + " of 4");
    } else if (vOptions.setting == "sleep") {
        // The option is in minutes and the brick's limit in milliseconds, so 30 becomes 1,800,000.
        // The check in setupSetCommand stops at 255, so the product is at most 15,300,000 and fits
        // an int.
        lBlock->setSleepTimeout(vOptions.number * kMillisecondsPerMinute);
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        const int lLimit = lBlock->getSleepTimeout();
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        writeResult(vContext, JsonObject().addNumber("sleep_limit_ms", lLimit),
                    describeSleepLimit(lLimit));
    } else {
        const bool lOn = vOptions.power == "on";
        if (!lBlock->setBluetoothPower(lOn)) {
            if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
                return lFailure;
            }
        }
        // The chip takes a moment to switch, so what was asked is what is reported.
        writeResult(vContext, JsonObject().addFlag("bluetooth", lOn),
                    std::string("bluetooth switching ") + (lOn ? "on" : "off"));
    }
    return kExitOk;
}

void setupSetCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<SetOptions>();
    auto* lCommand = vApp.add_subcommand(
        "set", "Change a setting of the brick: its volume, sleep time-out or Bluetooth power");
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel set volume 2\n"
                     "  ostrel set sleep 30\n"
                     "  ostrel set sleep 0 --json\n"
                     "  ostrel set bluetooth off");
    auto* lVolume = lCommand->add_subcommand("volume", "Set the sound volume");
    lVolume->add_option("VOLUME", lOptions->number, "0 (off) to 4")
        ->required()
        ->check(wholeNumber(0, 4));
    auto* lSleep = lCommand->add_subcommand(
        "sleep", "Set how long the brick stays on without a button or a command");
    lSleep->add_option("MINUTES", lOptions->number, "1 to 255, or 0: never sleep")
        ->required()
        ->check(wholeNumber(0, 255));
    auto* lBluetooth = lCommand->add_subcommand(
        "bluetooth", "Switch the brick's Bluetooth on or off (off ends a link over Bluetooth)");
    lBluetooth->add_option("POWER", lOptions->power, "on or off")
        ->required()
        ->check(oneWordOf({"on", "off"}));
    // CLI11 runs a subcommand's callback before its parent's, so `setting` is filled when the
    // callback below reads it. The names registered above are the strings runSetCommand compares
    // with, so both have to change together.
    for (CLI::App* lSetting : {lVolume, lSleep, lBluetooth}) {
        lSetting->callback([lOptions, lSetting] { lOptions->setting = lSetting->get_name(); });
    }
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runSetCommand(*lOptions, vContext); });
}

} // namespace Cli
