/*
 * Sends one read, write or identify request to an I2C device on a sensor port. The options arrive
 * as text; refusal() turns them into numbers and rejects bad ones before a brick is contacted.
 * Only then is the link opened, the port's present setting noted, the port switched to I2C and the
 * one action carried out. The noted setting goes back when the command returns, whether it
 * succeeded or not, because a local object's destructor does it.
 */
#include "commands/i2c_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"

#include <ostrel/i2c_device.h>
#include <ostrel/sensor.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace Cli {
namespace {

// A number as the user writes it: decimal, or hex with 0x.
std::optional<long> parseNumber(const std::string& vText, long vHighest) {
    // strtol reads an empty text as 0 and stops at its end, which would pass the test below as a
    // valid zero.
    if (vText.empty()) {
        return std::nullopt;
    }
    char* lEnd = nullptr;
    // Base 0 lets the prefix choose the base: "0x42" gives 66 and "42" gives 42.
    const long lValue = std::strtol(vText.c_str(), &lEnd, 0);
    // The end pointer shows whether the whole text was used, so "12z" is refused. A number too big
    // for long comes back as the largest long, which is above vHighest and refused as well.
    if (*lEnd != '\0' || lValue < 0 || lValue > vHighest) {
        return std::nullopt;
    }
    return lValue;
}

// Pads to two digits, so 2 becomes 0x02. The buffer has room for five digits after the 0x, more
// than the addresses, registers and bytes of at most 0xFF passed here need.
std::string hex(long vValue) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02lX", vValue);
    return lText;
}

std::string hexBytes(const std::uint8_t* vBytes, std::size_t vCount) {
    std::string lText;
    for (std::size_t lIndex = 0; lIndex < vCount; ++lIndex) {
        lText += (lIndex == 0 ? "" : " ") + hex(vBytes[lIndex]);
    }
    return lText;
}

// Why the request cannot go out, checked before anything is sent; "" when it can.
std::string refusal(const I2cOptions& vOptions, long& vAddress, long& vRegister, long& vCount,
                    std::vector<std::uint8_t>& vBytes) {
    // Fills the output arguments step by step as the checks pass, so they are meaningful only when
    // the result is "". An action gets only the values it uses; the rest keep what the caller put
    // there.
    const auto lAddress = parseNumber(vOptions.address, 0xFFFF);
    // In the 8-bit form the lowest bit of an I2C address tells reading from writing, so the
    // address itself must leave it clear: 0x02 passes, 0x03 is refused.
    if (!lAddress || *lAddress > 0xFE || *lAddress % 2 != 0) {
        return "I2C address '" + vOptions.address +
               "' must be even and at most 0xFE (8-bit form: 0x02 for most sensors)";
    }
    vAddress = *lAddress;
    // Identifying needs no register or count, and those texts are empty then, so checking them
    // would refuse a good request.
    if (vOptions.action == I2cOptions::Action::Identify) {
        return "";
    }
    const auto lRegister = parseNumber(vOptions.reg, 0xFF);
    if (!lRegister) {
        return "register '" + vOptions.reg + "' must be 0 to 255 (0x00 to 0xFF)";
    }
    vRegister = *lRegister;
    if (vOptions.action == I2cOptions::Action::Read) {
        const auto lCount = parseNumber(vOptions.count, 1000);
        // This limit also protects the caller's read buffer, which holds exactly kMaxRead bytes.
        if (!lCount || *lCount < 1 || *lCount > static_cast<long>(Ostrel::I2cDevice::kMaxRead)) {
            return "a read takes 1 to 16 bytes, not '" + vOptions.count + "'";
        }
        vCount = *lCount;
        return "";
    }
    // No bytes at all is allowed: the write then carries the register alone.
    if (vOptions.bytes.size() > Ostrel::I2cDevice::kMaxWrite) {
        return "a write takes at most 14 bytes after the register, not " +
               std::to_string(vOptions.bytes.size());
    }
    for (const std::string& lText : vOptions.bytes) {
        const auto lByte = parseNumber(lText, 0xFF);
        if (!lByte) {
            return "byte '" + lText + "' must be 0 to 255 (0x00 to 0xFF)";
        }
        // The value was limited to 0xFF above, so the cast loses nothing.
        vBytes.push_back(static_cast<std::uint8_t>(*lByte));
    }
    return "";
}

// Puts a LEGO sensor's setting back on the port when the command is done with it, so that a
// touch or light sensor there reads as one again (the brick's view of it, the web view's card)
// rather than staying switched to I2C.
class PortSettingKept {
public:
    // Reads the port's present type and mode and looks for the sensor code whose mapping has the
    // same pair; the first match is kept. It must run before the port is switched, or it would
    // find the I2C setting instead.
    PortSettingKept(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort) {
        lSensor.setCommunication(std::move(vCommunication));
        lSensor.setPort(vPort);
        const auto lValues = lSensor.getInputValues();
        // Without input values the loop doesn't run at all, and nothing will be put back. The
        // codes are tried as consecutive numbers, so the loop depends on kLightActive to
        // kColorNone being one unbroken range.
        for (int lCode = Ostrel::SensorType::kLightActive;
             lValues && lCode <= Ostrel::SensorType::kColorNone; ++lCode) {
            const auto lMapping = lSensor.getSensorMapping(lCode);
            // The ultrasonic sensor is itself an I2C device, so its setting needs no restoring and
            // is passed over.
            if (lCode != Ostrel::SensorType::kUltrasonic && lMapping &&
                lMapping->inputType == lValues->type && lMapping->inputMode == lValues->mode) {
                lKeptCode = lCode;
                return;
            }
        }
    }
    // Talks to the brick, so the connection must still be open at this point.
    ~PortSettingKept() {
        if (lKeptCode != Ostrel::SensorType::kNone) {
            lSensor.setSensorType(lKeptCode);
        }
    }
    // A copy would put the setting back a second time, perhaps while the port is still in use.
    PortSettingKept(const PortSettingKept&) = delete;
    PortSettingKept& operator=(const PortSettingKept&) = delete;

private:
    Ostrel::Sensor lSensor;
    // kNone means that no known setting was recognised, and the destructor then leaves the port as
    // the command set it.
    int lKeptCode = Ostrel::SensorType::kNone;
};

} // namespace

int runI2cCommand(const I2cOptions& vOptions, const CommandContext& vContext) {
    const auto lPort = sensorPortNumber(vOptions.port);
    long lAddress = 0;
    long lRegister = 0;
    long lCount = 0;
    std::vector<std::uint8_t> lBytes;
    const std::string lRefusal = refusal(vOptions, lAddress, lRegister, lCount, lBytes);
    // A bad port is named first, even if the other values are wrong too.
    if (!lPort || !lRefusal.empty()) {
        reportError(vContext, lPort ? lRefusal : "sensor port must be 1, 2, 3 or 4");
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    // Has to be a named object created before setUpPort(): a temporary would be destroyed on this
    // same line and keep nothing. Declared after lBlock, it is destroyed before it, so the setting
    // goes back over the open link on each return below.
    const PortSettingKept lKept(lBlock->getCommunication(), *lPort);
    Ostrel::I2cDevice lDevice(lBlock->getCommunication(), *lPort, static_cast<int>(lAddress));
    const std::string lWhere = "port " + vOptions.port + " address " + hex(lAddress);
    // Tells two failures apart. If the last exchange with the brick went well, the link works and
    // the device is the likely cause; otherwise the outcome's own message says what broke.
    const auto lFailed = [&](const std::string& vWhat) {
        const auto& lOutcome = lBlock->getCommunication()->lastOutcome();
        reportError(vContext,
                    vWhat + " on " + lWhere + " failed" +
                        (lOutcome.ok() ? "; is a device plugged in?" : ": " + lOutcome.message));
        return kExitFailed;
    };
    if (!lDevice.setUpPort()) {
        return checkLastExchange(*lBlock, vContext);
    }
    JsonObject lJson;
    // lPort counts from 0, so 1 is added to show the port as the user typed it.
    lJson.addNumber("port", *lPort + 1).addNumber("address", lAddress);
    switch (vOptions.action) {
    case I2cOptions::Action::Identify: {
        const auto lIdentity = lDevice.identify();
        if (!lIdentity) {
            return lFailed("reading the identity");
        }
        lJson.addText("version", lIdentity->version)
            .addText("vendor", lIdentity->vendor)
            .addText("device_type", lIdentity->deviceType);
        writeResult(vContext, lJson,
                    lIdentity->vendor + " " + lIdentity->deviceType + " " + lIdentity->version);
        return kExitOk;
    }
    case I2cOptions::Action::Read: {
        // refusal() has limited lCount to 1 to kMaxRead, so the read stays within this buffer.
        std::uint8_t lRead[Ostrel::I2cDevice::kMaxRead] = {};
        const auto lSize = static_cast<std::size_t>(lCount);
        if (!lDevice.readRegisters(static_cast<std::uint8_t>(lRegister), lRead, lSize)) {
            return lFailed("reading " + std::to_string(lCount) + " bytes from " + hex(lRegister));
        }
        lJson.addNumber("register", lRegister)
            .addNumbers("bytes", std::vector<long long>(lRead, lRead + lSize));
        writeResult(vContext, lJson, hexBytes(lRead, lSize));
        return kExitOk;
    }
    case I2cOptions::Action::Write:
        if (!lDevice.writeRegisters(static_cast<std::uint8_t>(lRegister), lBytes.data(),
                                    lBytes.size())) {
            return lFailed("writing to " + hex(lRegister));
        }
        lJson.addNumber("register", lRegister)
            .addNumber("written", static_cast<long long>(lBytes.size()));
        writeResult(vContext, lJson, "wrote " + byteCount(lBytes.size()) + " to " + hex(lRegister));
        return kExitOk;
    }
    // Each action returns from its own case, so this is reached only with a value outside the
    // enum.
    return kExitUsage;
}

void setupI2cCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // Shared by all the callbacks below, which run after this function has returned.
    auto lOptions = std::make_shared<I2cOptions>();
    auto* lCommand = vApp.add_subcommand("i2c", "Read, write or identify any I2C device");
    lCommand->add_option("PORT", lOptions->port, "Input port: 1, 2, 3 or 4")
        ->required()
        ->check(sensorPortValidator());
    lCommand->add_option("--address", lOptions->address,
                         "8-bit I2C address, even, at most 0xFE (default 0x02)");
    // Exactly one subcommand must be given, so the default action is never used by accident when
    // it is left out.
    lCommand->require_subcommand(1);
    lCommand->footer("Examples:\n"
                     "  ostrel i2c 1 identify\n"
                     "  ostrel i2c 1 read 0x42 2\n"
                     "  ostrel i2c 3 --address 0x10 read 0x49 6 --json\n"
                     "  ostrel i2c 1 write 0x41 0x43");
    auto* lRead = lCommand->add_subcommand("read", "Read COUNT bytes (1-16) from register REG");
    lRead->add_option("REG", lOptions->reg, "Register, 0-255 or 0x00-0xFF")->required();
    lRead->add_option("COUNT", lOptions->count, "Bytes to read, 1-16")->required();
    lRead->callback([lOptions] { lOptions->action = I2cOptions::Action::Read; });
    auto* lWrite = lCommand->add_subcommand("write", "Write up to 14 bytes to register REG");
    // Shares its field with the read subcommand; only one of the two can be given, so they don't
    // collide.
    lWrite->add_option("REG", lOptions->reg, "Register, 0-255 or 0x00-0xFF")->required();
    lWrite->add_option("BYTES", lOptions->bytes, "Up to 14 bytes, 0-255 or 0x00-0xFF");
    lWrite->callback([lOptions] { lOptions->action = I2cOptions::Action::Write; });
    auto* lIdentify =
        lCommand->add_subcommand("identify", "Show the device's vendor, type and version");
    lIdentify->callback([lOptions] { lOptions->action = I2cOptions::Action::Identify; });
    // CLI11 runs the callback of the subcommand before that of its parent, so the action is
    // already set when this one starts the command.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runI2cCommand(*lOptions, vContext); });
}

} // namespace Cli
