/*
 * Reads a list of sensors and motor counters over and over, and prints each round as a CSV row, as
 * a result line or as a bar redrawn in place. The words of the command line become columns, which
 * are attached to the brick once and then read in order on each round into a parallel list of
 * samples. Header, rows and readings all rely on that one order. The loop ends on a count, a
 * duration, an interruption or the first failure.
 */
#include "watch_command.h"

#include "device_names.h"
#include "hitechnic_reading.h"
#include "keepalive_command.h"
#include "number_check.h"
#include "sensor_reading.h"

#include <ostrel/motor.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>

namespace Cli {
namespace {

constexpr int kWatchBarWidth = 40;
constexpr std::size_t kReadingWidth = 12;

// Scales a value to the bar's width: 50 of 100 gives 50 * 40 / 100 = 20 hashes and 20 dots. The
// clamp keeps both string lengths from going negative when a value is below zero or above full
// scale. vFullScale is a divisor and must not be 0.
std::string bar(int vValue, int vFullScale) {
    const int lFilled = std::clamp(vValue * kWatchBarWidth / vFullScale, 0, kWatchBarWidth);
    return "[" + std::string(lFilled, '#') + std::string(kWatchBarWidth - lFilled, '.') + "]";
}

// One column of the watch: a LEGO sensor, a HiTechnic sensor, or a motor's rotation count
// (motorPort >= 0).
struct Column {
    SensorOptions sensor;
    // Null for a motor column; parseColumns sets it for a sensor once the type has passed
    // validation.
    const Ostrel::SensorKind* kind = nullptr;
    // Stays -1 for a sensor, which is how the other functions tell the two sorts of column apart.
    int motorPort = -1;
    Ostrel::Motor motor;
    OpenSensor open;
    HiTechnicReader hiTechnic;

    // Decides which reader serves a sensor column: hiTechnic when this is true, open otherwise.
    // attachColumns and readColumns must both ask it, so that the reader used is the one that was
    // attached.
    bool isHiTechnic() const {
        return kind != nullptr &&
               (kind->hiTechnic != Ostrel::HiTechnicModel::None || kind->make != nullptr);
    }
};

// Splits "1 touch 3 light A" into columns; "" or why the words do not make columns.
std::string parseColumns(const std::vector<std::string>& vItems, std::vector<Column>& vColumns) {
    for (std::size_t lIndex = 0; lIndex < vItems.size(); ++lIndex) {
        const std::string& lItem = vItems[lIndex];
        // The column is added before its word is understood, so after an error vColumns ends with
        // a half-filled one and must not be used.
        Column& lColumn = vColumns.emplace_back();
        if (const auto lMotor = motorPortNumber(lItem)) {
            lColumn.motorPort = *lMotor;
        } else if (sensorPortNumber(lItem)) {
            if (lIndex + 1 == vItems.size()) {
                return "sensor port " + lItem + " needs a sensor type after it";
            }
            // The increment consumes the type word as well: in "1 touch A", index 0 takes "touch"
            // from index 1 and the loop goes on at "A".
            lColumn.sensor = {lItem, vItems[++lIndex]};
            const std::string lWhy = sensorTypeValidator()(lColumn.sensor.type);
            if (!lWhy.empty()) {
                return lWhy;
            }
            lColumn.kind = sensorKindNamed(lColumn.sensor.type);
        } else {
            return "'" + lItem + "' is neither a sensor port 1-4 nor a motor port A-C";
        }
    }
    return vColumns.empty() ? "watch what? e.g. `ostrel watch 1 touch A`" : "";
}

// Prepares each column for reading and stops at the first failure, returning its exit code. Must
// succeed before readColumns is called.
int attachColumns(std::vector<Column>& vColumns, const std::shared_ptr<Ostrel::Block>& vBlock,
                  const CommandContext& vContext) {
    for (auto& lColumn : vColumns) {
        int lFailure = kExitOk;
        if (lColumn.motorPort >= 0) {
            lColumn.motor.setCommunication(vBlock->getCommunication());
            lColumn.motor.setPort(lColumn.motorPort);
        } else if (lColumn.isHiTechnic()) {
            lFailure = lColumn.hiTechnic.attach(vBlock, lColumn.sensor, vContext);
        } else {
            lFailure = attachSensor(vBlock, lColumn.sensor, vContext, lColumn.open);
        }
        if (lFailure != kExitOk) {
            return lFailure;
        }
    }
    return kExitOk;
}

// Builds the header in column order, which writeLine's rows must match cell for cell. Sensor ports
// count from 0 inside, hence the + 1: the word "2" is held as 1 and printed as port2.
std::string csvHeader(const std::vector<Column>& vColumns) {
    std::string lHeader = "ms";
    for (const auto& lColumn : vColumns) {
        if (lColumn.motorPort >= 0) {
            lHeader += ",motor" + motorPortLetter(lColumn.motorPort) + "_degrees";
            continue;
        }
        const std::string lName = ",port" +
                                  std::to_string(*sensorPortNumber(lColumn.sensor.port) + 1) + "_" +
                                  std::string(lColumn.kind->name);
        if (lColumn.kind->fields.empty()) {
            lHeader += lName;
        }
        // A kind with named numbers has a column for each: port2_angle_rpm.
        for (std::size_t lIndex = 0; !Ostrel::sensorKindField(*lColumn.kind, lIndex).empty();
             ++lIndex) {
            lHeader += lName + "_" + std::string(Ostrel::sensorKindField(*lColumn.kind, lIndex));
        }
    }
    return lHeader;
}

// Reads every column into `vSamples`; kExitOk or the exit code after saying why.
int readColumns(std::vector<Column>& vColumns, Ostrel::Block& vBlock,
                const CommandContext& vContext, std::vector<Sample>& vSamples) {
    // The caller passes the same vector for each round, so the old samples go first; afterwards
    // sample i belongs to column i.
    vSamples.clear();
    for (auto& lColumn : vColumns) {
        Sample& lSample = vSamples.emplace_back();
        if (lColumn.motorPort >= 0) {
            const auto lState = lColumn.motor.getOutputState();
            if (!lState) {
                return checkLastExchange(vBlock, vContext);
            }
            const std::string lLetter = motorPortLetter(lColumn.motorPort);
            lSample.value = lState->rotationCount;
            lSample.text = lLetter + ": " + std::to_string(lSample.value) + " degrees";
            lSample.json.addText("motor", lLetter).addNumber("degrees", lSample.value);
        } else if (lColumn.isHiTechnic()) {
            if (const int lFailure = lColumn.hiTechnic.take(vContext, lSample)) {
                return lFailure;
            }
            // Puts the port and kind before the text that take left. The ": " matters, because the
            // redrawn display cuts the label off there.
            lSample.text = std::to_string(*sensorPortNumber(lColumn.sensor.port) + 1) + " " +
                           std::string(lColumn.kind->name) + ": " + lSample.text;
        } else {
            const OpenSensor& lOpen = lColumn.open;
            if (const int lFailure = takeReading(lColumn.open, vContext, lSample.value)) {
                return lFailure;
            }
            lSample.fullScale = fullScale(lOpen.type);
            lSample.json = readingJson(lOpen, lSample.value);
            lSample.text = std::to_string(lOpen.port + 1) + " " + lOpen.typeName + ": " +
                           describeReading(lOpen.type, lSample.value);
        }
    }
    return kExitOk;
}

// Writes one round as one line. In CSV a sample with several numbers fills a cell for each, and
// any other gives its single value: at 200 ms, a value of 1 followed by a sample holding 90 and 5
// becomes "200,1,90,5".
void writeLine(const std::vector<Sample>& vSamples, long long vMs, const WatchOptions& vOptions,
               const CommandContext& vContext) {
    if (vOptions.csv) {
        std::string lLine = std::to_string(vMs);
        for (const Sample& lSample : vSamples) {
            if (lSample.columns.empty()) {
                lLine += "," + std::to_string(lSample.value);
            }
            for (const int lValue : lSample.columns) {
                lLine += "," + std::to_string(lValue);
            }
        }
        // Flushed per row so that a program reading through a pipe gets each reading as it is
        // taken.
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

// The words are parsed before connecting, so a mistake in them is reported without needing a
// brick.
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
    if (const int lFailure = attachColumns(lColumns, lBlock, vContext)) {
        return lFailure;
    }
    KeepAliveTimer lKeepAlive(vOptions.keepAlive);
    vContext.interruption.arm();
    // Redrawing suits only a single sensor on a terminal: JSON and CSV need whole lines, and
    // readColumns sets no full scale for a motor.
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
    std::vector<Sample> lSamples;
    // The first reading is taken at once; the waiting and the duration test begin with the second.
    for (int lTaken = 0; vOptions.count == 0 || lTaken < vOptions.count; ++lTaken) {
        if (lTaken > 0) {
            lDue += lInterval;
            // A reading due exactly at the end is not taken: 200 ms over 1 s gives readings at 0,
            // 200, 400, 600 and 800 ms, five in all.
            if (vOptions.durationS > 0 && lDue >= lEnd) {
                break;
            }
            if (!vContext.interruption.sleepUntil(lDue)) {
                break;
            }
        }
        // Measured rather than taken from lDue, so a late reading shows its real time.
        const long long lMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lFirst).count();
        if (!lKeepAlive.tick(*lBlock)) {
            return checkLastExchange(*lBlock, vContext);
        }
        if (const int lFailure = readColumns(lColumns, *lBlock, vContext, lSamples)) {
            // Ends the redrawn line, which has no newline of its own, so that later output starts
            // on a fresh one.
            if (lRedraw) {
                vContext.out << "\n";
            }
            return lFailure;
        }
        if (lRedraw) {
            const Sample& lSample = lSamples.front();
            // Keeps only what follows the "port type: " label.
            std::string lReading = lSample.text.substr(lSample.text.find(": ") + 2);
            // A carriage return erases nothing, so a short reading is padded to cover the one
            // before it: 5 characters get 7 spaces. The max keeps a reading longer than 12 from
            // being cut.
            lReading.resize(std::max(lReading.size(), kReadingWidth), ' ');
            vContext.out << "\r" << lReading << " " << bar(lSample.value, lSample.fullScale)
                         << std::flush;
            continue;
        }
        writeLine(lSamples, lMs, vOptions, vContext);
    }
    if (lRedraw) {
        vContext.out << "\n";
    }
    // Running out of count or duration is a success; an interruption gives its own exit code,
    // though the readings already printed stand.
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
    // The loop applies the limit only when durationS is above 0, so the smallest value accepted
    // here is 1.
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
    // Runs during parsing, after setup has returned: the options are shared for that reason, while
    // vContext and vExitCode are held by reference and must outlive the parse.
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runWatchCommand(*lOptions, vContext); });
}

} // namespace Cli
