#include "watch_command.h"

#include "device_names.h"
#include "hitechnic_reading.h"
#include "sensor_reading.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

namespace Cli {
namespace {

constexpr int kBarWidth = 40;
constexpr std::size_t kReadingWidth = 12;

std::string bar(int vValue, int vFullScale) {
    const int lFilled = std::clamp(vValue * kBarWidth / vFullScale, 0, kBarWidth);
    return "[" + std::string(lFilled, '#') + std::string(kBarWidth - lFilled, '.') + "]";
}

} // namespace

int runWatchCommand(const WatchOptions& vOptions, const CommandContext& vContext) {
    if (vOptions.intervalMs < 0 || vOptions.count < 0) {
        reportError(vContext, "watch needs an interval and a count of 0 or more");
        return kExitUsage;
    }
    OpenSensor lSensor;
    HiTechnicReader lHiTechnic;
    const bool lIsHiTechnic = isHiTechnicKind(vOptions.sensor.type);
    if (const int lFailure = lIsHiTechnic ? lHiTechnic.open(vOptions.sensor, vContext)
                                          : openSensor(vOptions.sensor, vContext, lSensor)) {
        return lFailure;
    }
    const auto lTake = [&](Sample& vSample) {
        if (lIsHiTechnic) {
            return lHiTechnic.take(vContext, vSample);
        }
        int lValue = 0;
        const int lFailure = takeReading(lSensor, vContext, lValue);
        vSample.text = describeReading(lSensor.type, lValue);
        vSample.json = readingJson(lSensor, lValue);
        vSample.value = lValue;
        vSample.fullScale = fullScale(lSensor.type);
        return lFailure;
    };
    const bool lRedraw = vContext.terminal && !vContext.options.json;
    const auto lInterval = std::chrono::milliseconds(vOptions.intervalMs);
    auto lNext = std::chrono::steady_clock::now();
    for (int lTaken = 0; vOptions.count == 0 || lTaken < vOptions.count; ++lTaken) {
        if (lTaken > 0) {
            lNext += lInterval;
            std::this_thread::sleep_until(lNext);
        }
        Sample lSample;
        if (const int lFailure = lTake(lSample)) {
            if (lRedraw) {
                vContext.out << "\n";
            }
            return lFailure;
        }
        if (lRedraw) {
            lSample.text.resize(std::max(lSample.text.size(), kReadingWidth), ' ');
            vContext.out << "\r" << lSample.text << " " << bar(lSample.value, lSample.fullScale)
                         << std::flush;
            continue;
        }
        writeResult(vContext, lSample.json, lSample.text);
        vContext.out << std::flush;
    }
    if (lRedraw) {
        vContext.out << "\n";
    }
    return kExitOk;
}

void setupWatchCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<WatchOptions>();
    auto* lCommand =
        vApp.add_subcommand("watch", "Show a sensor's readings live until interrupted");
    addSensorArguments(*lCommand, lOptions->sensor);
    lCommand->add_option("--interval", lOptions->intervalMs, "Milliseconds between readings")
        ->capture_default_str()
        ->check(CLI::Range(0, 3600000));
    lCommand->add_option("--count", lOptions->count, "Stop after this many readings (0: never)")
        ->check(CLI::NonNegativeNumber);
    lCommand->footer("Examples:\n"
                     "  ostrel watch 4 ultrasonic\n"
                     "  ostrel watch 2 sound --interval 50\n"
                     "  ostrel watch 3 irseeker\n"
                     "  ostrel watch 1 touch --count 10 --json > touches.jsonl");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runWatchCommand(*lOptions, vContext); });
}

} // namespace Cli
