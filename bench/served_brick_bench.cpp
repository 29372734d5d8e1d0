// A brick served over TCP loopback and a pseudo-terminal by Sim::Server, as `ostrel sim` serves
// it:
// - the round trip through the library against a raw blocking client doing the same exchange,
//   over each of the two;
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

// The two byte streams a brick is served over; the same brick answers both.
enum class Over { Tcp, Pty };

std::shared_ptr<Comm::SerialCommunication> connectLibrary(Over vOver) {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openUri(vOver == Over::Tcp ? servedBrick().uri()
                                                    : servedBrick().ptyUri())) {
        return nullptr;
    }
    return lCommunication;
}

RawClient connectRaw(Over vOver) {
    return vOver == Over::Tcp ? RawClient(servedBrick().port())
                              : RawClient(servedBrick().ptyPath());
}

void reportFailure(benchmark::State& vState, const Ostrel::Block& vBlock) {
    if (!vBlock.getCommunication()->lastOutcome().ok()) {
        vState.SkipWithError(vBlock.getCommunication()->lastOutcome().message.c_str());
    }
}

void Library_getBatteryLevel(benchmark::State& vState, Over vOver) {
    Ostrel::Block lBlock(connectLibrary(vOver));
    for (auto _ : vState) {
        benchmark::DoNotOptimize(lBlock.getBatteryLevel());
    }
    reportFailure(vState, lBlock);
}

void Raw_getBatteryLevel(benchmark::State& vState, Over vOver) {
    RawClient lClient = connectRaw(vOver);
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

void Library_getRotationCount(benchmark::State& vState, Over vOver) {
    Ostrel::Block lBlock(connectLibrary(vOver));
    auto lMotor = std::make_shared<Ostrel::Motor>();
    lBlock.setMotor(lMotor, 0);
    for (auto _ : vState) {
        benchmark::DoNotOptimize(lMotor->getRotationCount());
    }
    reportFailure(vState, lBlock);
}

void Raw_getRotationCount(benchmark::State& vState, Over vOver) {
    RawClient lClient = connectRaw(vOver);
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

// Side by side: each library benchmark next to the raw client doing the same exchange.
BENCHMARK_CAPTURE(Library_getBatteryLevel, tcp, Over::Tcp)->UseRealTime();
BENCHMARK_CAPTURE(Raw_getBatteryLevel, tcp, Over::Tcp)->UseRealTime();
BENCHMARK_CAPTURE(Library_getRotationCount, tcp, Over::Tcp)->UseRealTime();
BENCHMARK_CAPTURE(Raw_getRotationCount, tcp, Over::Tcp)->UseRealTime();
BENCHMARK_CAPTURE(Library_getBatteryLevel, pty, Over::Pty)->UseRealTime();
BENCHMARK_CAPTURE(Raw_getBatteryLevel, pty, Over::Pty)->UseRealTime();
BENCHMARK_CAPTURE(Library_getRotationCount, pty, Over::Pty)->UseRealTime();
BENCHMARK_CAPTURE(Raw_getRotationCount, pty, Over::Pty)->UseRealTime();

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
