#include "watch_command.h"

#include "keepalive_command.h"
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

std::string bar(int vType, int vValue) {
    const int lFilled = std::clamp(vValue * kBarWidth / fullScale(vType), 0, kBarWidth);
    return "[" + std::string(lFilled, '#') + std::string(kBarWidth - lFilled, '.') + "]";
}

} // namespace

int runWatchCommand(const WatchOptions& vOptions, const CommandContext& vContext) {
    if (vOptions.intervalMs < 0 || vOptions.count < 0) {
        reportError(vContext, "watch needs an interval and a count of 0 or more");
        return kExitUsage;
    }
    OpenSensor lSensor;
    if (const int lFailure = openSensor(vOptions.sensor, vContext, lSensor)) {
        return lFailure;
    }
    KeepAliveTimer lKeepAlive(vOptions.keepAlive);
    const bool lRedraw = vContext.terminal && !vContext.options.json;
    const auto lInterval = std::chrono::milliseconds(vOptions.intervalMs);
    auto lNext = std::chrono::steady_clock::now();
    for (int lTaken = 0; vOptions.count == 0 || lTaken < vOptions.count; ++lTaken) {
        if (lTaken > 0) {
            lNext += lInterval;
            std::this_thread::sleep_until(lNext);
        }
        int lValue = 0;
        if (!lKeepAlive.tick(*lSensor.block)) {
            return checkLastExchange(*lSensor.block, vContext);
        }
        if (const int lFailure = takeReading(lSensor, vContext, lValue)) {
            if (lRedraw) {
                vContext.out << "\n";
            }
            return lFailure;
        }
        std::string lReading = describeReading(lSensor.type, lValue);
        if (lRedraw) {
            lReading.resize(std::max(lReading.size(), kReadingWidth), ' ');
            vContext.out << "\r" << lReading << " " << bar(lSensor.type, lValue) << std::flush;
            continue;
        }
        writeResult(vContext, readingJson(lSensor, lValue), lReading);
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
    lCommand->add_flag("--keep-alive", lOptions->keepAlive,
                       "Keep the brick from switching itself off while watching");
    lCommand->footer("Examples:\n"
                     "  ostrel watch 4 ultrasonic\n"
                     "  ostrel watch 2 sound --interval 50\n"
                     "  ostrel watch 1 touch --count 10 --json > touches.jsonl");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runWatchCommand(*lOptions, vContext); });
}

} // namespace Cli
