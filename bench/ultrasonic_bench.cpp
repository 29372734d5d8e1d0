// Ultrasonic readings (LSWRITE, LSGETSTATUS until a byte is ready, LSREAD) against the virtual
// brick's I2C timing:
// - in process, with brick time on a manual clock and each exchange costing what one over USB
//   does: round trips and brick milliseconds per reading, and the library's CPU time;
// - over TCP loopback to the served brick on real time: wall time and round trips per reading.
// "missed" is the share of readings that did not come back with the distance.
#include "served_brick.h"
#include "telegram_counter.h"

#include <ostrel/block.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSonarPort = 3;
constexpr int kDistance = 42;

using OstrelBench::CountingLink;

std::shared_ptr<Ostrel::Sensor> attachSonar(Ostrel::Block& vBlock) {
    auto lSonar = std::make_shared<Ostrel::Sensor>();
    lSonar->setSensorType(Ostrel::SensorType::kUltrasonic);
    vBlock.setSensor(lSonar, kSonarPort);
    // A new input setting leaves the port unready for a while (20 ms on the brick's clock);
    // readings start once it is.
    for (int lTry = 0; lTry < 100 && lSonar->getValue() != kDistance; ++lTry) {
    }
    return lSonar;
}

void InProcess_ultrasonicReading(benchmark::State& vState) {
    auto lClock = std::make_shared<Sim::ManualClock>();
    auto lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
    lBrick->plug(kSonarPort, Sim::Device::Ultrasonic);
    lBrick->setDistance(kSonarPort, kDistance);
    long lSent = 0;
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    lCommunication->openLink(std::make_unique<CountingLink>(Sim::makeLink(lBrick), lSent));
    Ostrel::Block lBlock(lCommunication);
    const auto lSonar = attachSonar(lBlock);

    const long lSentBefore = lSent;
    const auto lBrickTimeBefore = lClock->now();
    long lMissed = 0;
    for (auto _ : vState) {
        lMissed += lSonar->getValue() != kDistance ? 1 : 0;
    }
    const auto lReadings = static_cast<double>(vState.iterations());
    vState.counters["missed"] = static_cast<double>(lMissed) / lReadings;
    vState.counters["round_trips"] = static_cast<double>(lSent - lSentBefore) / lReadings;
    vState.counters["brick_ms"] =
        std::chrono::duration<double, std::milli>(lClock->now() - lBrickTimeBefore).count() /
        lReadings;
}
BENCHMARK(InProcess_ultrasonicReading);

void Served_ultrasonicReading(benchmark::State& vState) {
    static OstrelBench::ServedBrick sBrick;
    Comm::Outcome lWhy;
    std::unique_ptr<Comm::Link> lLink = Comm::openLinkByUri(sBrick.uri(), lWhy);
    if (!lLink) {
        vState.SkipWithError(lWhy.message.c_str());
        return;
    }
    long lSent = 0;
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    lCommunication->openLink(std::make_unique<CountingLink>(std::move(lLink), lSent));
    Ostrel::Block lBlock(lCommunication);
    const auto lSonar = attachSonar(lBlock);
    const long lSentBefore = lSent;
    long lMissed = 0;
    for (auto _ : vState) {
        lMissed += lSonar->getValue() != kDistance ? 1 : 0;
    }
    const auto lReadings = static_cast<double>(vState.iterations());
    vState.counters["round_trips"] = static_cast<double>(lSent - lSentBefore) / lReadings;
    vState.counters["missed"] = static_cast<double>(lMissed) / lReadings;
}
BENCHMARK(Served_ultrasonicReading)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
