// Setting up four sensors (touch, light, sound, ultrasonic) on the in-process virtual brick with
// brick time on a manual clock, each exchange costing what one over USB (1 ms) or Bluetooth
// (about 60 ms there and back) does: telegrams and brick milliseconds until every reading is
// valid, port by port (each sensor set and waited for before the next) and all at once (every
// input setting sent, then Block::waitUntilInputsValid() once).
#include "telegram_counter.h"

#include <ostrel/block.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kTypes[] = {Ostrel::SensorType::kTouch, Ostrel::SensorType::kLightActive,
                          Ostrel::SensorType::kSoundDb, Ostrel::SensorType::kUltrasonic};
constexpr Sim::Device kDevices[] = {Sim::Device::Touch, Sim::Device::Light, Sim::Device::Sound,
                                    Sim::Device::Ultrasonic};

void setUpSensors(benchmark::State& vState) {
    const bool lTogether = vState.range(0) == 1;
    const auto lExchange = std::chrono::microseconds(vState.range(1));
    long lTelegrams = 0;
    double lBrickMs = 0;
    for (auto _ : vState) {
        auto lClock = std::make_shared<Sim::ManualClock>();
        auto lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
        for (int lPort = 0; lPort < 4; ++lPort) {
            lBrick->plug(lPort, kDevices[lPort]);
        }
        long lSent = 0;
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        lCommunication->openLink(std::make_unique<OstrelBench::CountingLink>(
            Sim::makeLink(lBrick, lExchange,
                          lExchange.count() > 1000 ? Sim::Channel::Bluetooth : Sim::Channel::Usb),
            lSent));
        Ostrel::Block lBlock(lCommunication);
        const auto lStart = lClock->now();
        for (int lPort = 0; lPort < 4; ++lPort) {
            auto lSensor = std::make_shared<Ostrel::Sensor>();
            lSensor->setSensorType(kTypes[lPort]);
            lBlock.setSensor(lSensor, lPort);
            if (!lTogether && kTypes[lPort] != Ostrel::SensorType::kUltrasonic &&
                !lSensor->getValidInputValues()->valid) {
                vState.SkipWithError("a port did not settle");
            }
        }
        if (lTogether && !lBlock.waitUntilInputsValid()) {
            vState.SkipWithError("the ports did not settle");
        }
        lTelegrams += lSent;
        lBrickMs += std::chrono::duration<double, std::milli>(lClock->now() - lStart).count();
    }
    const auto lRuns = static_cast<double>(vState.iterations());
    vState.counters["telegrams"] = static_cast<double>(lTelegrams) / lRuns;
    vState.counters["brick_ms"] = lBrickMs / lRuns;
}
// {port by port 0 or together 1, microseconds an exchange}
BENCHMARK(setUpSensors)
    ->ArgNames({"together", "exchange_us"})
    ->ArgsProduct({{0, 1}, {1000, 60000}});

} // namespace

BENCHMARK_MAIN();
