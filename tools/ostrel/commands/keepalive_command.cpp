/*
 * Sends the brick its keep-alive message, once for the command or repeatedly for commands that run
 * long. The command shows the sleep limit in milliseconds that the brick answers with, while
 * KeepAliveTimer::tick only looks at whether that answer is negative, which it takes as a failure.
 */
#include "commands/keepalive_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"

namespace Cli {
namespace {

constexpr auto kKeepAliveEvery = std::chrono::minutes(1);

} // namespace

std::string describeSleepLimit(int vMilliseconds) {
    if (vMilliseconds == 0) {
        return "the brick never sleeps";
    }
    // 600000 gives "10 min", while 90000 is no whole number of minutes and stays in ms.
    if (vMilliseconds % kMillisecondsPerMinute == 0) {
        return "the brick sleeps after " + std::to_string(vMilliseconds / kMillisecondsPerMinute) +
               " min without a command";
    }
    return "the brick sleeps after " + std::to_string(vMilliseconds) + " ms without a command";
}

bool KeepAliveTimer::tick(Ostrel::Block& vBlock) {
    const auto lNow = std::chrono::steady_clock::now();
    // lSent makes the first tick send at once: the default lLastSent is the clock's epoch, which
    // may lie less than a minute back.
    if (!lEnabled || (lSent && lNow - lLastSent < kKeepAliveEvery)) {
        return true;
    }
    lSent = true;
    // Noted before the answer is known, so a failed send also waits a minute before the next.
    lLastSent = lNow;
    return vBlock.keepAlive() >= 0;
}

int runKeepAliveCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    const int lLimit = lBlock->keepAlive();
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    writeResult(vContext, JsonObject().addNumber("sleep_limit_ms", lLimit),
                describeSleepLimit(lLimit));
    return kExitOk;
}

void setupKeepAliveCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand(
        "keepalive", "Keep the brick awake (reset its sleep timer) and show its sleep limit");
    lCommand->footer("Examples:\n  ostrel keepalive\n  ostrel keepalive --json");
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runKeepAliveCommand(vContext); });
}

} // namespace Cli
