/*
 * Plays a named sound file on the brick, once or in a loop. setupSoundCommand binds the arguments
 * to a shared SoundOptions, and its callback passes them to runSoundCommand, which connects, sends
 * the request and checks the exchange. The success line is written after that check, so a refused
 * file gives an exit code and no "playing" result.
 */
#include "commands/sound_command.h"

#include "support/brick_connection.h"
#include "support/brick_file_argument.h"
#include "support/command_output.h"

#include <ostrel/outcome.h>

#include <memory>

namespace Cli {

int runSoundCommand(const SoundOptions& vOptions, const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    lBlock->playSoundFile(vOptions.name, vOptions.loop);
    if (const int lFailure =
            checkLastExchange(*lBlock, vContext, [&vOptions](std::uint8_t vStatus) {
                // Two statuses are both read as a missing file and get a hint that names it and
                // how to list the sounds. For other statuses the text is empty, so this hint is
                // not shown for an unrelated failure.
                return vStatus == Comm::BrickStatus::kOutOfRange ||
                               vStatus == Comm::BrickStatus::kFileNotFound
                           ? vOptions.name +
                                 " is not on the brick; `ostrel files ls '*.rso'` lists the sounds"
                           : "";
            })) {
        return lFailure;
    }
    writeResult(vContext,
                JsonObject().addText("file", vOptions.name).addFlag("loop", vOptions.loop),
                "playing " + vOptions.name + (vOptions.loop ? " over and over" : ""));
    return kExitOk;
}

void setupSoundCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<SoundOptions>();
    auto* lCommand = vApp.add_subcommand("sound", "Play a sound file on the brick");
    lCommand->add_option("NAME", lOptions->name, "Sound file on the brick, e.g. \"! Click.rso\"")
        ->required()
        ->check(brickFileNameValidator());
    lCommand->add_flag("--loop", lOptions->loop,
                       "Play it over and over (ostrel tone --stop ends it)");
    lCommand->footer(
        "Examples:\n  ostrel sound \"! Click.rso\"\n  ostrel sound \"! Attention.rso\" --loop");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runSoundCommand(*lOptions, vContext); });
}

} // namespace Cli
