#include "watch_command.h"

#include "device_names.h"
#include "hitechnic_reading.h"
#include "keepalive_command.h"
#include "number_check.h"
#include "output_state.h"
#include "sensor_reading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>

namespace Cli {
namespace {

constexpr int kBarWidth = 40;
constexpr std::size_t kReadingWidth = 12;

std::string bar(int vValue, int vFullScale) {
    const int lFilled = std::clamp(vValue * kBarWidth / vFullScale, 0, kBarWidth);
    return "[" + std::string(lFilled, '#') + std::string(kBarWidth - lFilled, '.') + "]";
}

// One column of the watch: a sensor, or a motor's rotation count (motorPort >= 0).
struct Column {
    SensorOptions sensor;
    int motorPort = -1;
    OpenSensor open;
};

// Splits "1 touch 3 light A" into columns; "" or why the words do not make columns.
std::string parseColumns(const std::vector<std::string>& vItems, std::vector<Column>& vColumns) {
    for (std::size_t lIndex = 0; lIndex < vItems.size(); ++lIndex) {
        const std::string& lItem = vItems[lIndex];
        Column lColumn;
        if (const auto lMotor = motorPortNumber(lItem)) {
            lColumn.motorPort = *lMotor;
        } else if (sensorPortNumber(lItem)) {
            if (lIndex + 1 == vItems.size()) {
                return "sensor port " + lItem + " needs a sensor type after it";
            }
            lColumn.sensor = {lItem, vItems[++lIndex]};
            const std::string lWhy = sensorTypeValidator()(lColumn.sensor.type);
            if (!lWhy.empty()) {
                return lWhy;
            }
            if (isHiTechnicKind(lColumn.sensor.type)) {
                return "watch follows the LEGO sensors; read a " + lColumn.sensor.type +
                       " sensor with `ostrel sensor " + lItem + " " + lColumn.sensor.type + "`";
            }
        } else {
            return "'" + lItem + "' is neither a sensor port 1-4 nor a motor port A-C";
        }
        vColumns.push_back(std::move(lColumn));
    }
    return vColumns.empty() ? "watch what? e.g. `ostrel watch 1 touch A`" : "";
}

std::string csvHeader(const std::vector<Column>& vColumns) {
    std::string lHeader = "ms";
    for (const auto& lColumn : vColumns) {
        lHeader +=
            lColumn.motorPort >= 0
                ? ",motor" + motorPortLetter(lColumn.motorPort) + "_degrees"
                : ",port" + std::to_string(lColumn.open.port + 1) + "_" + lColumn.open.typeName;
    }
    return lHeader;
}

// Reads every column into `vValues`; kExitOk or the exit code after saying why.
int readColumns(std::vector<Column>& vColumns, Ostrel::Block& vBlock,
                const CommandContext& vContext, std::vector<int>& vValues) {
    vValues.clear();
    for (auto& lColumn : vColumns) {
        int lValue = 0;
        if (lColumn.motorPort >= 0) {
            OutputState lState;
            if (!readOutputState(*vBlock.getCommunication(), lColumn.motorPort, lState)) {
                return checkLastExchange(vBlock, vContext);
            }
            lValue = lState.rotationCount;
        } else if (const int lFailure = takeReading(lColumn.open, vContext, lValue)) {
            return lFailure;
        }
        vValues.push_back(lValue);
    }
    return kExitOk;
}

void writeLine(const std::vector<Column>& vColumns, const std::vector<int>& vValues, long long vMs,
               const WatchOptions& vOptions, const CommandContext& vContext) {
    if (vOptions.csv) {
        std::string lLine = std::to_string(vMs);
        for (const int lValue : vValues) {
            lLine += "," + std::to_string(lValue);
        }
        vContext.out << lLine << "\n" << std::flush;
        return;
    }
    nlohmann::ordered_json lReadings = nlohmann::ordered_json::array();
    std::string lText = std::to_string(vMs) + " ms";
    for (std::size_t lIndex = 0; lIndex < vColumns.size(); ++lIndex) {
        const Column& lColumn = vColumns[lIndex];
        if (lColumn.motorPort >= 0) {
            const std::string lLetter = motorPortLetter(lColumn.motorPort);
            lReadings.push_back({{"motor", lLetter}, {"degrees", vValues[lIndex]}});
            lText += "  " + lLetter + ": " + std::to_string(vValues[lIndex]) + " degrees";
        } else {
            lReadings.push_back({{"port", lColumn.open.port + 1},
                                 {"type", lColumn.open.typeName},
                                 {"value", vValues[lIndex]}});
            lText += "  " + std::to_string(lColumn.open.port + 1) + " " + lColumn.open.typeName +
                     ": " + describeReading(lColumn.open.type, vValues[lIndex]);
        }
    }
    writeResult(vContext, JsonObject().addNumber("ms", vMs).add("readings", lReadings), lText);
    vContext.out << std::flush;
}

} // namespace

int runWatchCommand(const WatchOptions& vOptions, const CommandContext& vContext) {
    std::vector<Column> lColumns;
    const std::string lWhy = parseColumns(vOptions.items, lColumns);
    if (!lWhy.empty()) {
        reportError(vContext, lWhy);
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    std::shared_ptr<Ostrel::Block> lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    for (auto& lColumn : lColumns) {
        if (lColumn.motorPort < 0) {
            if (const int lFailure = attachSensor(lBlock, lColumn.sensor, vContext, lColumn.open)) {
                return lFailure;
            }
        }
    }
    KeepAliveTimer lKeepAlive(vOptions.keepAlive);
    vContext.interruption.arm();
    const bool lRedraw = vContext.terminal && !vContext.options.json && !vOptions.csv &&
                         lColumns.size() == 1 && lColumns.front().motorPort < 0;
    if (vOptions.csv) {
        vContext.out << csvHeader(lColumns) << "\n";
    }
    using Clock = std::chrono::steady_clock;
    const auto lInterval = std::chrono::milliseconds(vOptions.intervalMs);
    const auto lFirst = Clock::now();
    const auto lEnd = lFirst + std::chrono::seconds(vOptions.durationS);
    // Each reading is due a whole number of intervals after the first, however long the
    // readings take, so the interval does not drift.
    auto lDue = lFirst;
    std::vector<int> lValues;
    for (int lTaken = 0; vOptions.count == 0 || lTaken < vOptions.count; ++lTaken) {
        if (lTaken > 0) {
            lDue += lInterval;
            if (vOptions.durationS > 0 && lDue >= lEnd) {
                break;
            }
            if (!vContext.interruption.sleepUntil(lDue)) {
                break;
            }
        }
        const long long lMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lFirst).count();
        if (!lKeepAlive.tick(*lBlock)) {
            return checkLastExchange(*lBlock, vContext);
        }
        if (const int lFailure = readColumns(lColumns, *lBlock, vContext, lValues)) {
            if (lRedraw) {
                vContext.out << "\n";
            }
            return lFailure;
        }
        if (lRedraw) {
            const OpenSensor& lSensor = lColumns.front().open;
            std::string lReading = describeReading(lSensor.type, lValues.front());
            lReading.resize(std::max(lReading.size(), kReadingWidth), ' ');
            vContext.out << "\r" << lReading << " " << bar(lSensor.type, lValues.front())
                         << std::flush;
            continue;
        }
        writeLine(lColumns, lValues, lMs, vOptions, vContext);
    }
    if (lRedraw) {
        vContext.out << "\n";
    }
    return vContext.interruption.requested() ? interruptedExitCode(vContext.interruption) : kExitOk;
}

void setupWatchCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<WatchOptions>();
    auto* lCommand = vApp.add_subcommand(
        "watch", "Read sensors and motor counters at a steady interval until told to stop");
    lCommand
        ->add_option("WHAT", lOptions->items,
                     "Sensors as PORT TYPE (1 touch) and motor counters as A, B or C, any number")
        ->required();
    lCommand->add_option("--interval", lOptions->intervalMs, "Milliseconds between readings")
        ->capture_default_str()
        ->check(wholeNumber(0, 3600000));
    lCommand->add_option("--count", lOptions->count, "Stop after this many readings (0: never)")
        ->check(wholeNumber(0, 1000000000));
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
