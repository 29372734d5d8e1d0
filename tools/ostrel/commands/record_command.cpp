/*
 * Samples sensors and motor counters at a steady interval and writes them as rows stamped with the
 * brick's own clock. runRecordCommand checks the output name, its writability and the column list
 * before it connects, then loops: read the tick, read the columns, emit a row. Rows bound for a
 * file are gathered in memory and turned into text by fileContents after the loop, while rows for
 * the standard output go out as they come. Names and values are matched by position alone, so both
 * must be built in the same order.
 */
#include "commands/record_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/local_file.h"
#include "support/number_check.h"
#include "support/watch_columns.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <ostream>

namespace Cli {
namespace {

enum class RecordFormat { Csv, Json };

bool endsWith(const std::string& vText, const std::string& vEnd) {
    return vText.size() >= vEnd.size() &&
           vText.compare(vText.size() - vEnd.size(), vEnd.size(), vEnd) == 0;
}

std::string csvLine(const std::vector<long long>& vRow) {
    std::string lLine;
    for (const long long lValue : vRow) {
        // A number's text is never empty, so an empty line means the first value: {0, 42, 7} gives
        // "0,42,7".
        lLine += (lLine.empty() ? "" : ",") + std::to_string(lValue);
    }
    return lLine;
}

// Pairs names and values by index with no length check, so vRow needs at least as many values as
// vNames. The ordered object keeps insertion order, which leaves ms as the first member.
nlohmann::ordered_json jsonRow(const std::vector<std::string>& vNames,
                               const std::vector<long long>& vRow) {
    nlohmann::ordered_json lRow = nlohmann::ordered_json::object();
    for (std::size_t lIndex = 0; lIndex < vNames.size(); ++lIndex) {
        lRow[vNames[lIndex]] = vRow[lIndex];
    }
    return lRow;
}

// The recording as the file's format holds it: CSV under a header row, or a JSON array of
// rows named by the same columns.
std::string fileContents(RecordFormat vFormat, const std::vector<std::string>& vNames,
                         const std::vector<std::vector<long long>>& vRows) {
    if (vFormat == RecordFormat::Csv) {
        std::string lText;
        for (std::size_t lIndex = 0; lIndex < vNames.size(); ++lIndex) {
            lText += (lIndex == 0 ? "" : ",") + vNames[lIndex];
        }
        lText += "\n";
        for (const auto& lRow : vRows) {
            lText += csvLine(lRow) + "\n";
        }
        return lText;
    }
    nlohmann::ordered_json lRows = nlohmann::ordered_json::array();
    for (const auto& lRow : vRows) {
        lRows.push_back(jsonRow(vNames, lRow));
    }
    return lRows.dump(1) + "\n";
}

} // namespace

int runRecordCommand(const RecordOptions& vOptions, const CommandContext& vContext) {
    RecordFormat lFormat = RecordFormat::Csv;
    if (!vOptions.out.empty()) {
        if (endsWith(vOptions.out, ".json")) {
            lFormat = RecordFormat::Json;
        } else if (!endsWith(vOptions.out, ".csv")) {
            reportError(vContext, "--out takes a .csv or a .json file, not '" + vOptions.out + "'");
            return kExitUsage;
        }
        // Asked before connecting: the file is written only after the loop, and a bad path found
        // then would cost the whole recording.
        if (const std::string lWhy = checkWritable(vOptions.out); !lWhy.empty()) {
            reportError(vContext, lWhy);
            return kExitFailed;
        }
    }
    std::vector<WatchColumn> lColumns;
    if (const std::string lWhy = parseWatchColumns(vOptions.items, lColumns); !lWhy.empty()) {
        reportError(vContext, lWhy);
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    const std::shared_ptr<Ostrel::Block> lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    if (const int lFailure = attachWatchColumns(lColumns, lBlock, vContext)) {
        return lFailure;
    }
    std::vector<std::string> lNames = watchColumnNames(lColumns);
    lNames.insert(lNames.begin(), "ms");
    const bool lToFile = !vOptions.out.empty();
    // With no rows fileContents gives just the header, the same text a CSV file starts with. Under
    // --json each line names its own values and needs no header.
    if (!lToFile && !vContext.options.json) {
        vContext.out << fileContents(RecordFormat::Csv, lNames, {}) << std::flush;
    }
    // From here an interrupt is a state the loop asks about, so the code after the loop still runs
    // and can write the file.
    vContext.interruption.arm();
    using Clock = std::chrono::steady_clock;
    const auto lInterval = std::chrono::milliseconds(vOptions.intervalMs);
    const auto lEnd = Clock::now() + std::chrono::seconds(vOptions.durationS);
    auto lDue = Clock::now();
    std::uint32_t lFirstTick = 0;
    std::vector<std::vector<long long>> lRows;
    std::vector<Sample> lSamples;
    for (bool lFirst = true; !vContext.interruption.requested(); lFirst = false) {
        if (!lFirst) {
            // Due a whole number of intervals after the first, however long reading takes.
            lDue += lInterval;
            // Tested on the due time, before waiting for it: with --duration 10 at 100 ms the last
            // sample is due at 9900 ms, which makes 100 rows, and none is taken at 10000.
            if (vOptions.durationS > 0 && lDue >= lEnd) {
                break;
            }
            if (!vContext.interruption.sleepUntil(lDue)) {
                break;
            }
        }
        // The brick's clock first: the readings were taken just after that moment.
        const auto lTick = lBlock->getTick();
        if (!lTick) {
            return checkLastExchange(*lBlock, vContext);
        }
        if (const int lFailure = readWatchColumns(lColumns, *lBlock, vContext, lSamples)) {
            return lFailure;
        }
        if (lFirst) {
            // The base of the ms column, so the first row reads 0. With a base of 4294967000 and a
            // later tick of 200, the 32-bit difference is 496.
            lFirstTick = *lTick;
        }
        // Unsigned, so that a brick clock wrapping at 2^32 ms keeps counting on.
        std::vector<long long> lRow{static_cast<std::uint32_t>(*lTick - lFirstTick)};
        for (const Sample& lSample : lSamples) {
            // A sample fills one cell from value or, when it has columns, one cell for each of
            // them. The cells must line up with lNames, where ms stands in front just as the tick
            // does here.
            if (lSample.columns.empty()) {
                lRow.push_back(lSample.value);
            }
            for (const int lValue : lSample.columns) {
                lRow.push_back(lValue);
            }
        }
        if (lToFile) {
            lRows.push_back(std::move(lRow));
        } else if (vContext.options.json) {
            vContext.out << jsonRow(lNames, lRow).dump() << "\n" << std::flush;
        } else {
            vContext.out << csvLine(lRow) << "\n" << std::flush;
        }
    }
    if (lToFile) {
        const std::string lText = fileContents(lFormat, lNames, lRows);
        const std::string lWhy =
            writeLocalFile(vOptions.out, std::vector<std::uint8_t>(lText.begin(), lText.end()));
        if (!lWhy.empty()) {
            reportError(vContext, lWhy);
            return kExitFailed;
        }
        // The span is the last row's ms cell. There are no rows when the interrupt comes before
        // the first sample.
        const long long lMs = lRows.empty() ? 0 : lRows.back().front();
        writeResult(vContext,
                    JsonObject()
                        .addText("out", vOptions.out)
                        .addNumber("rows", static_cast<long long>(lRows.size()))
                        .addNumber("ms", lMs),
                    "recorded " + std::to_string(lRows.size()) + " rows over " +
                        std::to_string(lMs) + " ms of the brick's time to " + vOptions.out);
    }
    return vContext.interruption.requested() ? interruptedExitCode(vContext.interruption) : kExitOk;
}

void setupRecordCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // CLI11 keeps references to these fields and runs the callback after this function has
    // returned, so the callback's shared pointer is what keeps the options alive.
    auto lOptions = std::make_shared<RecordOptions>();
    auto* lCommand = vApp.add_subcommand(
        "record", "Record sensors and motor counters on the brick's own clock, as CSV or JSON");
    lCommand
        ->add_option("WHAT", lOptions->items,
                     "Sensors as PORT TYPE (1 touch, 2 compass) and motor counters as A, B or C, "
                     "as `ostrel watch` takes them")
        ->required();
    // Zero cannot be given here; it is the unset value, which the loop takes as no time limit.
    lCommand->add_option("--duration", lOptions->durationS, "Stop after this many seconds")
        ->check(wholeNumber(1, 31536000));
    lCommand->add_option("--interval", lOptions->intervalMs, "Milliseconds between samples")
        ->capture_default_str()
        ->check(wholeNumber(0, 3600000));
    lCommand->add_option("--out", lOptions->out,
                         "Write the recording to FILE.csv or FILE.json when it ends");
    lCommand->footer("The ms column is the brick's own time since the first sample.\n"
                     "Examples:\n"
                     "  ostrel record 3 light A --duration 10 --out run.csv\n"
                     "  ostrel record 4 ultrasonic --duration 5 --out wall.json\n"
                     "  ostrel record 1 touch --json | head");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runRecordCommand(*lOptions, vContext); });
}

} // namespace Cli
