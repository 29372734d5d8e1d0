/*
 * Connects to the chosen brick, brakes the motors and lets them coast, then stops the sound and
 * writes the result. A failing step returns early, so the success message is not written after it.
 */
#include "stop_command.h"

#include "protocol/opcodes.h"

#include <nlohmann/json.hpp>

namespace Cli {
namespace {

constexpr int kAllMotors = 0xFF;

} // namespace

int runStopCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    auto& lCommunication = *lBlock->getCommunication();
    if (!brakeThenCoast(lCommunication, {kAllMotors})) {
        return checkLastExchange(*lBlock, vContext);
    }
    const std::uint8_t lBody[] = {Ostrel::Op::kStopSoundPlayback};
    std::uint8_t lReply[2] = {};
    lCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply, sizeof lReply);
    // The send call's own result is not looked at here: the transport's last outcome tells whether
    // it worked, and a nonzero code means failure because kExitOk is 0.
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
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
