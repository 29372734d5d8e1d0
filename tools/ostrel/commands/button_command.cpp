/*
 * Presses a brick button once, or again and again for a held arrow at the pace the brick itself
 * repeats. The subcommand's callback passes the parsed options to runButtonCommand(), which
 * connects, presses until the hold time is used up and then reports how many presses went out. The
 * waits go through the context's interruption, so a signal can end a hold early.
 */
#include "commands/button_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/number_check.h"

#include <ostrel/screen.h>

#include <chrono>
#include <memory>

namespace Cli {
namespace {

// A held arrow repeats on the brick after 800 ms, then every 200 ms; enter and exit act once.
constexpr std::chrono::milliseconds kFirstRepeat{800};
constexpr std::chrono::milliseconds kRepeat{200};

} // namespace

int runButtonCommand(const std::string& vButton, int vHoldMs, const CommandContext& vContext) {
    const auto lButton = Ostrel::brickButtonNamed(vButton);
    if (!lButton) {
        reportError(vContext, "unknown button '" + vButton + "' (left, right, enter or exit)");
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    std::unique_ptr<Ostrel::Block> lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    Ostrel::Screen lScreen(lBlock->getCommunication());
    const bool lRepeats =
        *lButton == Ostrel::BrickButton::Left || *lButton == Ostrel::BrickButton::Right;
    const auto lStart = std::chrono::steady_clock::now();
    const auto lRelease = lStart + std::chrono::milliseconds(vHoldMs);
    auto lNext = lStart + kFirstRepeat;
    int lPresses = 0;
    if (vHoldMs > 0) {
        vContext.interruption.arm();
    }
    // With --hold 2000 an arrow is pressed at 0, 800, 1000 and so on up to 2000 ms, 8 presses in
    // all; with a hold of 0 the first press is the only one.
    do {
        if (!lScreen.press(*lButton)) {
            return checkLastExchange(*lBlock, vContext);
        }
        ++lPresses;
        if (!lRepeats || lNext > lRelease) {
            break;
        }
        const auto lDue = lNext;
        // Due times are counted from lStart, not from the end of the last press, so the time each
        // press takes does not add up.
        lNext += kRepeat;
        if (!vContext.interruption.sleepUntil(lDue)) {
            break;
        }
    } while (true);
    // Waits out what is left of the hold: --hold 900 presses an arrow at 0 and 800 ms, then stays
    // here for the last 100 ms.
    if (vHoldMs > 0 && !vContext.interruption.sleepUntil(lRelease)) {
        return interruptedExitCode(vContext.interruption);
    }
    writeResult(vContext, JsonObject().addText("button", vButton).addNumber("presses", lPresses),
                lPresses == 1 ? "pressed " + vButton
                              : "held " + vButton + " (" + std::to_string(lPresses) + " presses)");
    return vContext.interruption.requested() ? interruptedExitCode(vContext.interruption) : kExitOk;
}

void setupButtonCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // CLI11 fills these in while parsing, after this function has returned, so the callback shares
    // ownership of them.
    auto lButton = std::make_shared<std::string>();
    auto lHoldMs = std::make_shared<int>(0);
    auto* lCommand = vApp.add_subcommand(
        "button", "Press one of the brick's buttons, as its menus see a finger");
    lCommand->add_option("BUTTON", *lButton, "left, right, enter or exit")
        ->required()
        ->check(oneWordOf({"left", "right", "enter", "exit"}));
    lCommand
        ->add_option("--hold", *lHoldMs,
                     "Hold it this many milliseconds: a held arrow repeats as on the brick")
        ->check(wholeNumber(0, 60000));
    lCommand->footer("Examples:\n"
                     "  ostrel button right\n"
                     "  ostrel button enter --json\n"
                     "  ostrel button exit        (stops a running program)\n"
                     "  ostrel button left --hold 2000");
    lCommand->callback([lButton, lHoldMs, &vContext, &vExitCode] {
        vExitCode = runButtonCommand(*lButton, *lHoldMs, vContext);
    });
}

} // namespace Cli
