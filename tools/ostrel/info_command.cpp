/*
 * Asks a brick for its details in three exchanges, one after the other: versions, device info,
 * battery level. Each exchange is checked before the next begins, and the first failure ends the
 * command with that exit code and no result. Only when all three have succeeded are the raw reply
 * bytes turned into text and numbers and written once, as JSON and as plain lines. The setup
 * function ties this to the command line and passes the exit code out through the caller's
 * variable.
 */
#include "info_command.h"

#include "brick/cp1252.h"
#include "link/bytes.h"
#include "link/opcodes.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Cli {
namespace {

// Offsets in the reply buffers of VERSIONS and GET DEVICE INFO (the reply less its 0x02).
constexpr std::size_t kProtocolMinor = 2;
// Versions come minor byte first, so each offset names the minor and the major sits one byte after
// it: protocol in bytes 2 and 3, firmware in 4 and 5.
constexpr std::size_t kFirmwareMinor = 4;
// The name fills bytes 2 to 16 and the address starts right behind it at 17, so reading the name
// without a bound could run on into the address.
constexpr std::size_t kName = 2;
constexpr std::size_t kNameLength = 15;
constexpr std::size_t kAddress = 17;
constexpr std::size_t kAddressLength = 6;
constexpr std::size_t kFreeFlash = 28;

// The minor is padded to two digits: bytes {5, 1} give "1.05" and {31, 1} give "1.31". The longest
// result, "255.255", fits the buffer easily.
std::string versionText(const std::uint8_t* vMinorThenMajor) {
    char lText[16];
    std::snprintf(lText, sizeof lText, "%u.%02u", static_cast<unsigned>(vMinorThenMajor[1]),
                  static_cast<unsigned>(vMinorThenMajor[0]));
    return lText;
}

// Reads exactly kAddressLength bytes, so the caller must point at that many. Leading zeros stay:
// 0x0A is written as "0A".
std::string addressText(const std::uint8_t* vAddress) {
    std::string lText;
    for (std::size_t lIndex = 0; lIndex < kAddressLength; ++lIndex) {
        char lByte[4];
        std::snprintf(lByte, sizeof lByte, "%02X", static_cast<unsigned>(vAddress[lIndex]));
        lText += (lIndex == 0 ? "" : ":");
        lText += lByte;
    }
    return lText;
}

// Sends a one-byte system command and keeps its reply.
template <std::size_t N>
int askSystem(Ostrel::Block& vBlock, std::uint8_t vOpcode, std::array<std::uint8_t, N>& vReply,
              const CommandContext& vContext) {
    const std::uint8_t lBody[] = {vOpcode};
    // N is both the buffer's size and the reply length asked for, so the array type has to match
    // the opcode's reply. The outcome is read from the link afterwards, before another exchange
    // can replace it.
    vBlock.getCommunication()->sendSystemCommand(1, lBody, sizeof lBody, vReply.data(), N);
    return checkLastExchange(vBlock, vContext);
}

} // namespace

int runInfoCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    std::array<std::uint8_t, Ostrel::Op::kVersionsReply> lVersions{};
    // Any nonzero exit code counts as failure here.
    if (const int lFailure = askSystem(*lBlock, Ostrel::Op::kVersions, lVersions, vContext)) {
        return lFailure;
    }
    std::array<std::uint8_t, Ostrel::Op::kGetDeviceInfoReply> lDeviceInfo{};
    if (const int lFailure =
            askSystem(*lBlock, Ostrel::Op::kGetDeviceInfo, lDeviceInfo, vContext)) {
        return lFailure;
    }
    // The level means nothing until the check below has passed.
    const int lMillivolts = lBlock->getBatteryLevel();
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }

    // One GET DEVICE INFO carries the name too; a 15-character name has no NUL of its own.
    const auto* lNameField = reinterpret_cast<const char*>(&lDeviceInfo[kName]);
    // The field is cut to length before the conversion, because a character outside ASCII takes
    // more than one byte in UTF-8 and the 15-byte limit holds only for the brick's own encoding.
    const std::string lName =
        Ostrel::cp1252ToUtf8(std::string(lNameField, ::strnlen(lNameField, kNameLength)));
    const std::string lAddress = addressText(&lDeviceInfo[kAddress]);
    const std::string lFirmware = versionText(&lVersions[kFirmwareMinor]);
    const std::string lProtocol = versionText(&lVersions[kProtocolMinor]);
    const auto lFreeFlash = Ostrel::Bytes::u32(&lDeviceInfo[kFreeFlash]);
    writeResult(vContext,
                JsonObject()
                    .addText("name", lName)
                    .addText("address", lAddress)
                    .addText("firmware", lFirmware)
                    .addText("protocol", lProtocol)
                    .addNumber("millivolts", lMillivolts)
                    .addNumber("freeFlash", lFreeFlash),
                "name:       " + lName + "\naddress:    " + lAddress +
                    "\nfirmware:   " + lFirmware + " (protocol " + lProtocol +
                    ")\nbattery:    " + std::to_string(lMillivolts) +
                    " mV\nfree flash: " + std::to_string(lFreeFlash) + " bytes");
    return kExitOk;
}

void setupInfoCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand(
        "info", "Show the brick's name, Bluetooth address, firmware, battery and free flash");
    lCommand->footer("Examples:\n  ostrel info\n  ostrel info --link bt://NXT --json");
    // Runs during parsing, after this function has returned, so the context and the exit code must
    // outlive the parse.
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runInfoCommand(vContext); });
}

} // namespace Cli
