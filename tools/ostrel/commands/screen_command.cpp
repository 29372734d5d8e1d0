/*
 * Reads the brick's LCD as a bitmap and shows it as half-block text, as JSON rows of digits or as
 * a PNG file. runScreenCommand connects and leaves each picture to showScreen, which reads, saves
 * and prints one screenshot and returns an exit code. With --watch it repeats that on a fixed
 * schedule until interrupted or until a picture fails; otherwise one picture ends the command.
 */
#include "commands/screen_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/number_check.h"

#include <ostrel/screen.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <ostream>

namespace Cli {

std::string halfBlocks(const Ostrel::ScreenBitmap& vScreen) {
    std::string lText;
    // Each pass also reads row lY + 1, so kHeight has to be even for the last pass to stay inside
    // the bitmap.
    for (int lY = 0; lY < Ostrel::ScreenBitmap::kHeight; lY += 2) {
        for (int lX = 0; lX < Ostrel::ScreenBitmap::kWidth; ++lX) {
            const bool lTop = vScreen.pixel(lX, lY);
            const bool lBottom = vScreen.pixel(lX, lY + 1);
            // U+2588 is the full block, U+2580 the upper half and U+2584 the lower: a set pixel
            // above a clear one gives U+2580.
            lText += lTop && lBottom ? "\u2588" : lTop ? "\u2580" : lBottom ? "\u2584" : " ";
        }
        lText += "\n";
    }
    return lText;
}

namespace {

nlohmann::ordered_json pixelRows(const Ostrel::ScreenBitmap& vScreen) {
    nlohmann::ordered_json lRows = nlohmann::ordered_json::array();
    for (int lY = 0; lY < Ostrel::ScreenBitmap::kHeight; ++lY) {
        std::string lRow;
        for (int lX = 0; lX < Ostrel::ScreenBitmap::kWidth; ++lX) {
            lRow += vScreen.pixel(lX, lY) ? '1' : '0';
        }
        lRows.push_back(lRow);
    }
    return lRows;
}

// Whether the library was built with libpng, so that a screenshot can be saved as PNG.
constexpr bool kSavesPng = OSTREL_HAVE_PNG;

// Shows one screenshot; kExitOk or the exit code after saying why not.
int showScreen(Ostrel::Screen& vScreen, Ostrel::Block& vBlock, const ScreenOptions& vOptions,
               const CommandContext& vContext, bool vRedraw) {
    const auto lShot = vScreen.read();
    if (!lShot) {
        return checkLastExchange(vBlock, vContext);
    }
    // Saved before anything is printed, so a PNG that cannot be written ends in the error alone
    // and not also in JSON that names the file.
    if (!vOptions.png.empty() && !lShot->savePng(vOptions.png, vOptions.scale)) {
        reportError(vContext, "cannot write " + vOptions.png);
        return kExitFailed;
    }
    // JSON is printed with or without --png. Text is drawn unless a PNG was the only thing asked
    // for; with --watch the picture is drawn and the same PNG path is written again each time.
    if (vContext.options.json) {
        JsonObject lJson;
        lJson.addNumber("width", Ostrel::ScreenBitmap::kWidth)
            .addNumber("height", Ostrel::ScreenBitmap::kHeight)
            .add("rows", pixelRows(*lShot));
        if (!vOptions.png.empty()) {
            lJson.addText("png", vOptions.png);
        }
        writeResult(vContext, lJson, "");
    } else if (vOptions.png.empty() || vOptions.watch) {
        // Over the last picture: home the cursor rather than scroll.
        vContext.out << (vRedraw ? "\x1b[H" : "") << halfBlocks(*lShot);
    }
    vContext.out << std::flush;
    return kExitOk;
}

} // namespace

int runScreenCommand(const ScreenOptions& vOptions, const CommandContext& vContext) {
    if (!vOptions.png.empty() && !kSavesPng) {
        reportError(vContext, "this ostrel was built without PNG output (it needs libpng, which "
                              "the Windows build has none of); leave out --png");
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    std::unique_ptr<Ostrel::Block> lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    // Works over lBlock's communication; declared after lBlock, it is destroyed before it.
    Ostrel::Screen lScreen(lBlock->getCommunication());
    if (!vOptions.watch) {
        return showScreen(lScreen, *lBlock, vOptions, vContext, false);
    }
    vContext.interruption.arm();
    // Cursor sequences would spoil JSON or piped text, so they are kept for a terminal. The screen
    // is cleared once here; later pictures have the same size and overwrite the last one from the
    // top left corner.
    const bool lRedraw = vContext.terminal && !vContext.options.json;
    if (lRedraw) {
        vContext.out << "\x1b[2J";
    }
    auto lDue = std::chrono::steady_clock::now();
    do {
        if (const int lFailure = showScreen(lScreen, *lBlock, vOptions, vContext, lRedraw)) {
            return lFailure;
        }
        // Steps from the previous due time, not from now, so the time a picture takes comes out of
        // the wait: at 200 ms, a read of 150 ms leaves 50 ms to sleep.
        lDue += std::chrono::milliseconds(vOptions.intervalMs);
    } while (vContext.interruption.sleepUntil(lDue));
    return interruptedExitCode(vContext.interruption);
}

void setupScreenCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<ScreenOptions>();
    auto* lCommand =
        vApp.add_subcommand("screen", "Show what the brick's screen shows, or save it as PNG");
    lCommand->add_option("--png", lOptions->png, "Write the screen to this PNG file");
    lCommand->add_option("--scale", lOptions->scale, "PNG pixels per screen pixel")
        ->capture_default_str()
        ->check(wholeNumber(1, 16));
    lCommand->add_flag("--watch", lOptions->watch, "Show the screen again and again until Ctrl-C");
    lCommand
        ->add_option("--interval", lOptions->intervalMs,
                     "Milliseconds between screenshots with --watch (one takes 15 exchanges)")
        ->capture_default_str()
        ->check(wholeNumber(50, 3600000));
    lCommand->footer("Examples:\n"
                     "  ostrel screen\n"
                     "  ostrel screen --png screen.png --scale 4\n"
                     "  ostrel screen --watch\n"
                     "  ostrel screen --json");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runScreenCommand(*lOptions, vContext); });
}

} // namespace Cli
