// A brick served over TCP loopback by Serve::Server, as `ostrel sim` serves it:
// - the round trip through the library against a raw-socket client doing the same exchange;
// - the server's capacity: telegrams answered per second with 1 and with 8 clients at once.
#include "served_brick.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using OstrelBench::RawClient;
using OstrelBench::ServedBrick;

// One brick for the whole run, served until the program ends.
ServedBrick& servedBrick() {
    static ServedBrick sBrick;
    return sBrick;
}

std::shared_ptr<Comm::SerialCommunication> connectLibrary() {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openUri(servedBrick().uri())) {
        return nullptr;
    }
    return lCommunication;
}

void Library_getBatteryLevel(benchmark::State& vState) {
    Ostrel::Block lBlock(connectLibrary());
    for (auto _ : vState) {
        benchmark::DoNotOptimize(lBlock.getBatteryLevel());
    }
    if (!lBlock.getCommunication()->lastOutcome().ok()) {
        vState.SkipWithError(lBlock.getCommunication()->lastOutcome().message.c_str());
    }
}
BENCHMARK(Library_getBatteryLevel)->UseRealTime();

void Raw_getBatteryLevel(benchmark::State& vState) {
    RawClient lClient(servedBrick().port());
    const std::uint8_t lRequest[] = {0x00, 0x0B};
    std::uint8_t lReply[64];
    for (auto _ : vState) {
        if (lClient.exchange(lRequest, sizeof lRequest, lReply) != 5) {
            vState.SkipWithError("no battery reply");
            break;
        }
        benchmark::DoNotOptimize(lReply[3] | (lReply[4] << 8));
    }
}
BENCHMARK(Raw_getBatteryLevel)->UseRealTime();

void Library_getRotationCount(benchmark::State& vState) {
    Ostrel::Block lBlock(connectLibrary());
    auto lMotor = std::make_shared<Ostrel::Motor>();
    lBlock.setMotor(lMotor, 0);
    for (auto _ : vState) {
        benchmark::DoNotOptimize(lMotor->getRotationCount());
    }
}
BENCHMARK(Library_getRotationCount)->UseRealTime();

void Raw_getRotationCount(benchmark::State& vState) {
    RawClient lClient(servedBrick().port());
    const std::uint8_t lRequest[] = {0x00, 0x06, 0x00};
    std::uint8_t lReply[64];
    for (auto _ : vState) {
        if (lClient.exchange(lRequest, sizeof lRequest, lReply) != 25) {
            vState.SkipWithError("no output state reply");
            break;
        }
        benchmark::DoNotOptimize(lReply[21]);
    }
}
BENCHMARK(Raw_getRotationCount)->UseRealTime();

// Each thread is one client; items per second is what the server answers in all.
void Server_capacity(benchmark::State& vState) {
    RawClient lClient(servedBrick().port());
    const std::uint8_t lRequest[] = {0x00, 0x0B};
    std::uint8_t lReply[64];
    for (auto _ : vState) {
        if (lClient.exchange(lRequest, sizeof lRequest, lReply) == 0) {
            vState.SkipWithError("no reply");
            break;
        }
    }
    vState.SetItemsProcessed(vState.iterations());
}
BENCHMARK(Server_capacity)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
