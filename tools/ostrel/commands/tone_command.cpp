/*
 * Plays a tone on the brick or stops the one playing. The callback first makes sure that either
 * --stop or both numbers were given, then runToneCommand sends one request and checks the
 * exchange. The brick gets the numbers as asked; playedFrequency and playedDuration work out on
 * this side what it makes of them, and that is what the result shows.
 */
#include "commands/tone_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/number_check.h"

#include <algorithm>
#include <memory>

namespace Cli {
namespace {

// The brick's sound driver plays 220 to 14080 Hz (0 is silence) and at least 10 ms.
constexpr int kLowestTone = 220;
constexpr int kHighestTone = 14080;
constexpr int kShortestTone = 10;

} // namespace

int playedFrequency(int vAsked) {
    // Zero is kept apart from the clamp because it means silence: 0 stays 0, while 100 becomes 220
    // and 20000 becomes 14080.
    return vAsked == 0 ? 0 : std::clamp(vAsked, kLowestTone, kHighestTone);
}

int playedDuration(int vAsked) { return std::max(vAsked, kShortestTone); }

int runToneCommand(const ToneOptions& vOptions, const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    if (vOptions.stop) {
        lBlock->stopTone();
    } else {
        lBlock->playTone(vOptions.frequency, vOptions.duration);
    }
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    if (vOptions.stop) {
        writeResult(vContext, JsonObject().addFlag("stopped", true), "tone stopped");
    } else {
        const int lFrequency = playedFrequency(vOptions.frequency);
        const int lDuration = playedDuration(vOptions.duration);
        std::string lText = (lFrequency == 0 ? std::string("silence")
                                             : "playing " + std::to_string(lFrequency) + " Hz") +
                            " for " + std::to_string(lDuration) + " ms";
        // Explains a result that differs from the request: `tone 100 5` is reported as 220 Hz for
        // 10 ms, with the limits added.
        if (lFrequency != vOptions.frequency || lDuration != vOptions.duration) {
            lText += " (the brick plays 220 to 14080 Hz, at least 10 ms)";
        }
        writeResult(
            vContext,
            JsonObject().addNumber("frequency", lFrequency).addNumber("duration", lDuration),
            lText);
    }
    return kExitOk;
}

void setupToneCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<ToneOptions>();
    auto* lCommand = vApp.add_subcommand("tone", "Play a tone, or stop the one playing");
    auto* lFrequency = lCommand->add_option("FREQ", lOptions->frequency, "Frequency in Hz")
                           ->check(wholeNumber(0, 65535));
    auto* lDuration = lCommand->add_option("MS", lOptions->duration, "Duration in ms")
                          ->check(wholeNumber(0, 65535));
    auto* lStop = lCommand->add_flag("--stop", lOptions->stop, "Stop the tone playing");
    // With --stop the numbers would go unused, so CLI11 refuses them together.
    lStop->excludes(lFrequency)->excludes(lDuration);
    lCommand->footer("Examples:\n  ostrel tone 440 500\n  ostrel tone --stop");
    lCommand->callback([lOptions, lFrequency, lDuration, &vContext, &vExitCode] {
        // FREQ and MS cannot be marked required, since --stop goes without them. The counts tell
        // an omitted number from a given 0, which is a valid frequency.
        if (!lOptions->stop && (lFrequency->count() == 0 || lDuration->count() == 0)) {
            throw CLI::ValidationError("tone", "give FREQ and MS, or --stop");
        }
        vExitCode = runToneCommand(*lOptions, vContext);
    });
}

} // namespace Cli
