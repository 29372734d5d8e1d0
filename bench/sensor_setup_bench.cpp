// Setting up four sensors (touch, light, sound, ultrasonic) on the in-process virtual brick with
// brick time on a manual clock, each exchange costing what one over USB (1 ms) or Bluetooth
// (about 60 ms there and back) does: telegrams and brick milliseconds until every reading is
// valid, port by port (each sensor set and waited for before the next), all at once (every
// input setting sent, then Block::waitUntilInputsValid() once), and as the peer client
// nxt-python does it (nxt/sensor/analog.py: each sensor's SETINPUTMODE, then GETINPUTVALUES
// until valid, 100 ms apart; the ultrasonic sensor is not waited for), through the same calls.
#include "telegram_counter.h"

#include <ostrel/block.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTypes[] = {Ostrel::SensorType::kTouch, Ostrel::SensorType::kLightActive,
                          Ostrel::SensorType::kSoundDb, Ostrel::SensorType::kUltrasonic};
constexpr Sim::Device kDevices[] = {Sim::Device::Touch, Sim::Device::Light, Sim::Device::Sound,
                                    Sim::Device::Ultrasonic};

// nxt-python's wait for a valid reading: asked again every 100 ms.
bool peerWait(Ostrel::Sensor& vSensor, Comm::SerialCommunication& vLink) {
    for (int lTry = 0; lTry < 10; ++lTry) {
        const auto lValues = vSensor.getInputValues();
        if (lValues && lValues->valid) {
            return true;
        }
        vLink.letTimePass(std::chrono::milliseconds(100));
    }
    return false;
}

void setUpSensors(benchmark::State& vState) {
    const bool lTogether = vState.range(0) == 1;
    const bool lPeer = vState.range(0) == 2;
    const auto lExchange = std::chrono::microseconds(vState.range(1));
    long lTelegrams = 0;
    double lBrickMs = 0;
    for (auto _ : vState) {
        OstrelBench::CountedBrick lCounted(lExchange);
        for (int lPort = 0; lPort < 4; ++lPort) {
            lCounted.brick->plug(lPort, kDevices[lPort]);
        }
        Ostrel::Block& lBlock = lCounted.block;
        const auto lCommunication = lCounted.communication;
        const double lStart = lCounted.brickMs();
        for (int lPort = 0; lPort < 4; ++lPort) {
            auto lSensor = std::make_shared<Ostrel::Sensor>();
            lSensor->setSensorType(kTypes[lPort]);
            lBlock.setSensor(lSensor, lPort);
            const bool lAnalog = kTypes[lPort] != Ostrel::SensorType::kUltrasonic;
            if (lPeer && lAnalog && !peerWait(*lSensor, *lCommunication)) {
                vState.SkipWithError("a port did not settle");
            }
            if (!lTogether && !lPeer && lAnalog && !lSensor->getValidInputValues()->valid) {
                vState.SkipWithError("a port did not settle");
            }
        }
        if (lTogether && !lBlock.waitUntilInputsValid()) {
            vState.SkipWithError("the ports did not settle");
        }
        lTelegrams += lCounted.sent;
        lBrickMs += lCounted.brickMs() - lStart;
    }
    OstrelBench::reportPerRun(vState, lTelegrams, lBrickMs);
}
// {0 port by port, 1 together, 2 as nxt-python; microseconds an exchange}
BENCHMARK(setUpSensors)->ArgNames({"way", "exchange_us"})->ArgsProduct({{0, 1, 2}, {1000, 60000}});

} // namespace

BENCHMARK_MAIN();
