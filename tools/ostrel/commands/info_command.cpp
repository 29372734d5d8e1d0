#include "commands/info_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"

#include <cstdio>

namespace Cli {

std::string versionText(int vMajor, int vMinor) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "%d.%02d", vMajor, vMinor);
    return lText;
}

namespace {

std::string addressText(const std::array<std::uint8_t, 6>& vAddress) {
    std::string lText;
    for (const std::uint8_t lByte : vAddress) {
        char lPair[4];
        std::snprintf(lPair, sizeof lPair, "%02X", static_cast<unsigned>(lByte));
        lText += (lText.empty() ? "" : ":");
        lText += lPair;
    }
    return lText;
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
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }

    const std::string lAddress = addressText(lInfo->bluetoothAddress);
    const std::string lFirmware = versionText(lVersions->firmwareMajor, lVersions->firmwareMinor);
    const std::string lProtocol = versionText(lVersions->protocolMajor, lVersions->protocolMinor);
    writeResult(vContext,
                JsonObject()
                    .addText("name", lInfo->name)
                    .addText("address", lAddress)
                    .addText("firmware", lFirmware)
                    .addText("protocol", lProtocol)
                    .addNumber("millivolts", lMillivolts)
                    .addNumber("free_flash", lInfo->freeFlash)
                    .addNumber("signal_strength", lInfo->signalStrength),
                "name:       " + lInfo->name + "\naddress:    " + lAddress +
                    "\nfirmware:   " + lFirmware + " (protocol " + lProtocol +
                    ")\nbattery:    " + std::to_string(lMillivolts) +
                    " mV\nfree flash: " + std::to_string(lInfo->freeFlash) +
                    " bytes\nsignal:     " + std::to_string(lInfo->signalStrength));
    return kExitOk;
}

void setupInfoCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand(
        "info", "Show the brick's name, Bluetooth address, firmware, battery, free flash and "
                "signal strength");
    lCommand->footer("Examples:\n  ostrel info\n  ostrel info --link bt://NXT --json");
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runInfoCommand(vContext); });
}

} // namespace Cli
