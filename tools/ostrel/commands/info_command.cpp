/*
 * Asks a brick for its device info, versions, battery level, volume and sleep limit, one after
 * another over a single link, and writes them as text or JSON. The first three are required, and a
 * failure there ends the command. The last two are optional: if the brick itself refuses them they
 * are left out, while any other failure still ends the command. The version formatting is also
 * used by the fleet check, which compares the text it produces.
 */
#include "commands/info_command.h"
#include "commands/keepalive_command.h"
#include "support/address_text.h"
#include "support/brick_connection.h"
#include "support/command_output.h"

#include <cstdio>

namespace Cli {

// The minor number is padded to two digits, so 1 and 5 give "1.05" and not "1.5". Fleet checks
// compare this text exactly, so a change of form here would make every brick warn.
std::string versionText(int vMajor, int vMinor) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "%d.%02d", vMajor, vMinor);
    return lText;
}

namespace {

// True when the link worked but the brick answered with an error status. It looks at the last
// outcome, so it must be called right after the request in question.
bool refusedByTheBrick(Ostrel::Block& vBlock) {
    return vBlock.getCommunication()->lastOutcome().code == Comm::OutcomeCode::BrickStatus;
}

} // namespace

int runInfoCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    // Each thing is asked once: GET DEVICE INFO alone gives name, address, signal and flash.
    const auto lInfo = lBlock->getDeviceInfo();
    if (!lInfo) {
        return checkLastExchange(*lBlock, vContext);
    }
    const auto lVersions = lBlock->getVersions();
    if (!lVersions) {
        return checkLastExchange(*lBlock, vContext);
    }
    const int lMillivolts = lBlock->getBatteryLevel();
    // The battery level is judged by the exchange and not by its value; any exit code other than 0
    // ends the command.
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    // Firmware before 1.28 knows no properties and refuses them; the rest still stands.
    const int lVolume = lBlock->getVolume();
    // A negative volume has two causes. A refusal by the brick lets the command go on without the
    // setting; a broken link would spoil the next request too, so it ends the command.
    if (lVolume < 0 && !refusedByTheBrick(*lBlock)) {
        return checkLastExchange(*lBlock, vContext);
    }
    const int lSleepLimit = lBlock->getSleepTimeout();
    if (lSleepLimit < 0 && !refusedByTheBrick(*lBlock)) {
        return checkLastExchange(*lBlock, vContext);
    }
    const std::string lAddress = addressText(lInfo->bluetoothAddress);
    const std::string lFirmware = versionText(lVersions->firmwareMajor, lVersions->firmwareMinor);
    const std::string lProtocol = versionText(lVersions->protocolMajor, lVersions->protocolMinor);
    JsonObject lResult;
    lResult.addText("name", lInfo->name)
        .addText("address", lAddress)
        .addText("firmware", lFirmware)
        .addText("protocol", lProtocol)
        .addNumber("millivolts", lMillivolts)
        .addNumber("free_flash", lInfo->freeFlash)
        .addNumber("signal_strength", lInfo->signalStrength);
    // Gathered apart from the fixed lines because either setting may be missing; a missing one
    // leaves out both its text line and its JSON key.
    std::string lSettingsText;
    if (lVolume >= 0) {
        lResult.addNumber("volume", lVolume);
        lSettingsText += "\nvolume:     " + std::to_string(lVolume) + " of 4";
    }
    // A limit of 0 means that the brick never goes to sleep. The text gives whole minutes, rounded
    // down, so 90000 ms shows as 1 min, while the JSON keeps the milliseconds.
    if (lSleepLimit >= 0) {
        lResult.addNumber("sleep_limit_ms", lSleepLimit);
        lSettingsText +=
            "\nsleeps:     " +
            (lSleepLimit == 0
                 ? std::string("never")
                 : "after " + std::to_string(lSleepLimit / kMillisecondsPerMinute) + " min");
    }

    writeResult(vContext, lResult,
                "name:       " + lInfo->name + "\naddress:    " + lAddress +
                    "\nfirmware:   " + lFirmware + " (protocol " + lProtocol +
                    ")\nbattery:    " + std::to_string(lMillivolts) +
                    " mV\nfree flash: " + std::to_string(lInfo->freeFlash) +
                    " bytes\nsignal:     " + std::to_string(lInfo->signalStrength) + lSettingsText);
    return kExitOk;
}

void setupInfoCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand(
        "info", "Show the brick's name, Bluetooth address, firmware, battery, free flash, "
                "signal strength, volume and sleep time-out");
    lCommand->footer("Examples:\n  ostrel info\n  ostrel info --link bt://NXT --json");
    // The callback runs during parsing, after this function has returned, so vContext and
    // vExitCode must live until then.
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runInfoCommand(vContext); });
}

} // namespace Cli
