/*
 * Starts or stops a tone on the brick, then hands writeResult the outcome both as JSON and as
 * text. The setup function binds the command line to a shared options object; its callback checks
 * the combination, runs the command and stores the result in vExitCode.
 */
#include "tone_command.h"

#include <memory>

namespace Cli {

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
    // The outcome of either call is judged here, so success is reported only after the exchange
    // with the brick has been checked.
    if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
        return lFailure;
    }
    if (vOptions.stop) {
        writeResult(vContext, JsonObject().addFlag("stopped", true), "tone stopped");
    } else {
        writeResult(vContext,
                    JsonObject()
                        .addNumber("frequency", vOptions.frequency)
                        .addNumber("duration", vOptions.duration),
                    "playing " + std::to_string(vOptions.frequency) + " Hz for " +
                        std::to_string(vOptions.duration) + " ms");
    }
    return kExitOk;
}

void setupToneCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // The callback's copy of this pointer keeps the options alive after setup returns, since
    // parsing writes into them later.
    auto lOptions = std::make_shared<ToneOptions>();
    auto* lCommand = vApp.add_subcommand("tone", "Play a tone, or stop the one playing");
    // The brick's sound driver plays 220 to 14080 Hz (0 is silence) and at least 10 ms.
    auto* lFrequency = lCommand->add_option("FREQ", lOptions->frequency, "Frequency in Hz")
                           ->check(CLI::Range(0, 65535));
    auto* lDuration = lCommand->add_option("MS", lOptions->duration, "Duration in ms")
                          ->check(CLI::Range(0, 65535));
    auto* lStop = lCommand->add_flag("--stop", lOptions->stop, "Stop the tone playing");
    lStop->excludes(lFrequency)->excludes(lDuration);
    lCommand->footer("Examples:\n  ostrel tone 440 500\n  ostrel tone --stop");
    lCommand->callback([lOptions, lFrequency, lDuration, &vContext, &vExitCode] {
        // FREQ and MS cannot be marked as required because --stop goes without them; `tone 440`
        // alone ends here, as MS has a count of 0.
        if (!lOptions->stop && (lFrequency->count() == 0 || lDuration->count() == 0)) {
            throw CLI::ValidationError("tone", "give FREQ and MS, or --stop");
        }
        vExitCode = runToneCommand(*lOptions, vContext);
    });
}

} // namespace Cli
