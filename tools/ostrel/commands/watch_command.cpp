/*
 * Reads sensors and motor counters at a fixed interval and writes each round as a CSV row, as a
 * JSON or text result, or as one line redrawn with a bar. runWatchCommand parses the requested
 * columns before it connects, attaches them to the brick, and then loops: wait until the next due
 * time, let the keep-alive timer act, read every column, write. The loop ends at the count, the
 * duration, an interruption or a failed exchange. Times come from a steady clock and count from
 * the first round.
 */
#include "commands/watch_command.h"

#include "commands/keepalive_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/number_check.h"
#include "support/watch_columns.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>

namespace Cli {
namespace {

constexpr int kWatchBarWidth = 40;
constexpr std::size_t kReadingWidth = 12;

std::string bar(int vValue, int vFullScale) {
    // Scales to 40 cells with integer division: 512 of 1023 gives 20480 / 1023, so 20 are filled.
    // The clamp keeps both string lengths from going negative when a value is below zero or above
    // full scale. vFullScale must not be zero.
    const int lFilled = std::clamp(vValue * kWatchBarWidth / vFullScale, 0, kWatchBarWidth);
    return "[" + std::string(lFilled, '#') + std::string(kWatchBarWidth - lFilled, '.') + "]";
}

void writeLine(const std::vector<Sample>& vSamples, long long vMs, const WatchOptions& vOptions,
               const CommandContext& vContext) {
    if (vOptions.csv) {
        std::string lLine = std::to_string(vMs);
        for (const Sample& lSample : vSamples) {
            // A sample with no columns gives its single value; otherwise its columns stand in for
            // the value. At 200 ms, a sample of 45 followed by one with columns 1 and 2 gives
            // "200,45,1,2". The fields have to keep the order of the names in the header row.
            if (lSample.columns.empty()) {
                lLine += "," + std::to_string(lSample.value);
            }
            for (const int lValue : lSample.columns) {
                lLine += "," + std::to_string(lValue);
            }
        }
        // Flushed for each row, so that a program reading through a pipe gets a reading when it is
        // taken and not when a buffer fills.
        vContext.out << lLine << "\n" << std::flush;
        return;
    }
    nlohmann::ordered_json lReadings = nlohmann::ordered_json::array();
    std::string lText = std::to_string(vMs) + " ms";
    for (const Sample& lSample : vSamples) {
        lReadings.push_back(lSample.json.value());
        lText += "  " + lSample.text;
    }
    writeResult(vContext, JsonObject().addNumber("ms", vMs).add("readings", lReadings), lText);
    vContext.out << std::flush;
}

} // namespace

int runWatchCommand(const WatchOptions& vOptions, const CommandContext& vContext) {
    if (vOptions.csv && vContext.options.json) {
        reportError(vContext, "--csv and --json are two ways to write the readings; give one");
        return kExitUsage;
    }
    std::vector<WatchColumn> lColumns;
    // Done before connecting, so a mistyped sensor or port is refused without needing a brick.
    const std::string lWhy = parseWatchColumns(vOptions.items, lColumns);
    if (!lWhy.empty()) {
        reportError(vContext, lWhy);
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    std::shared_ptr<Ostrel::Block> lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    if (const int lFailure = attachWatchColumns(lColumns, lBlock, vContext)) {
        return lFailure;
    }
    KeepAliveTimer lKeepAlive(vOptions.keepAlive);
    vContext.interruption.arm();
    // Redrawing needs a terminal that can return to the start of a line, and one sensor, since
    // there is one bar. A negative motorPort marks a column that is not a motor counter. With
    // --csv or --json the output stays one record per reading.
    const bool lRedraw = vContext.terminal && !vContext.options.json && !vOptions.csv &&
                         lColumns.size() == 1 && lColumns.front().motorPort < 0;
    if (vOptions.csv) {
        std::string lHeader = "ms";
        for (const std::string& lName : watchColumnNames(lColumns)) {
            lHeader += "," + lName;
        }
        vContext.out << lHeader << "\n";
    }
    using Clock = std::chrono::steady_clock;
    const auto lInterval = std::chrono::milliseconds(vOptions.intervalMs);
    const auto lFirst = Clock::now();
    const auto lEnd = lFirst + std::chrono::seconds(vOptions.durationS);
    // Each reading is due a whole number of intervals after the first, however long the
    // readings take, so the interval does not drift.
    auto lDue = lFirst;
    std::vector<Sample> lSamples;
    for (int lTaken = 0; vOptions.count == 0 || lTaken < vOptions.count; ++lTaken) {
        if (lTaken > 0) {
            // Counted from the previous due time, not from now. With an interval of 200 ms and a
            // duration of 1 s, readings are due at 0, 200, 400, 600 and 800; the one due at 1000
            // meets lEnd and is not taken.
            lDue += lInterval;
            if (vOptions.durationS > 0 && lDue >= lEnd) {
                break;
            }
            if (!vContext.interruption.sleepUntil(lDue)) {
                break;
            }
        }
        // The time written is when the round really starts, so a late reading shows its delay
        // instead of its due time.
        const long long lMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lFirst).count();
        if (!lKeepAlive.tick(*lBlock)) {
            return checkLastExchange(*lBlock, vContext);
        }
        if (const int lFailure = readWatchColumns(lColumns, *lBlock, vContext, lSamples)) {
            if (lRedraw) {
                vContext.out << "\n";
            }
            return lFailure;
        }
        if (lRedraw) {
            const Sample& lSample = lSamples.front();
            // Drops the label and keeps what follows the first ": ". The sample's text must
            // contain that separator.
            std::string lReading = lSample.text.substr(lSample.text.find(": ") + 2);
            // Pads to 12 characters so that a short reading covers the rest of a longer one drawn
            // before it and the bar stays in place. Taking the larger size means a longer reading
            // is not cut.
            lReading.resize(std::max(lReading.size(), kReadingWidth), ' ');
            vContext.out << "\r" << lReading << " " << bar(lSample.value, lSample.fullScale)
                         << std::flush;
            continue;
        }
        writeLine(lSamples, lMs, vOptions, vContext);
    }
    if (lRedraw) {
        // The redrawn line has no line break of its own, so the shell's prompt would otherwise
        // land on it.
        vContext.out << "\n";
    }
    return vContext.interruption.requested() ? interruptedExitCode(vContext.interruption) : kExitOk;
}

void setupWatchCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<WatchOptions>();
    auto* lCommand = vApp.add_subcommand(
        "watch", "Read sensors and motor counters at a steady interval until told to stop");
    lCommand
        ->add_option(
            "WHAT", lOptions->items,
            "Sensors as PORT TYPE (1 touch, 2 compass) and motor counters as A, B or C, any number")
        ->required();
    lCommand->add_option("--interval", lOptions->intervalMs, "Milliseconds between readings")
        ->capture_default_str()
        ->check(wholeNumber(0, 3600000));
    lCommand->add_option("--count", lOptions->count, "Stop after this many readings (0: never)")
        ->check(wholeNumber(0, 1000000000));
    // The lower bound is 1 because 0 stands for no limit, which is what leaving the option out
    // gives. The upper bound is 365 days in seconds.
    lCommand->add_option("--duration", lOptions->durationS, "Stop after this many seconds")
        ->check(wholeNumber(1, 31536000));
    lCommand->add_flag("--csv", lOptions->csv,
                       "Comma-separated values under a header row, for a spreadsheet");
    lCommand->add_flag("--keep-alive", lOptions->keepAlive,
                       "Keep the brick from switching itself off while watching");
    lCommand->footer("Examples:\n"
                     "  ostrel watch 4 ultrasonic\n"
                     "  ostrel watch 1 touch 3 light A --interval 50\n"
                     "  ostrel watch 3 light --csv --duration 60 > light.csv\n"
                     "  ostrel watch 1 touch --count 10 --json > touches.jsonl");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runWatchCommand(*lOptions, vContext); });
}

} // namespace Cli
