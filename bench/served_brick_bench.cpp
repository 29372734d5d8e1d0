// A brick served over TCP loopback and a pseudo-terminal by Serve::Server, as
// `ostrel sim --pace none` serves it:
// - the round trip through the library against a raw blocking client doing the same exchange,
//   over each of the two;
// - the server's capacity: telegrams answered per second with 1, 4 and 8 clients at once;
// - fairness: how evenly 8 to 32 clients in lock step share the server;
// - the exchange time at each pace, and through a relay;
// - a 10 KB file pushed and pulled at the Bluetooth pace, at each link's telegram size.
// - a screenshot's time at each pace.
#include "served_brick.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/screen.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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
BENCHMARK(Server_capacity)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// N clients exchange in lock step for a fixed time; the busiest one's count over the slowest's.
void Server_fairness(benchmark::State& vState) {
    const auto lClients = static_cast<std::size_t>(vState.range(0));
    for (auto _ : vState) {
        std::vector<long> lCounts(lClients, 0);
        std::atomic<bool> lGo{false};
        std::atomic<bool> lStop{false};
        std::vector<std::thread> lThreads;
        for (std::size_t lIndex = 0; lIndex < lClients; ++lIndex) {
            lThreads.emplace_back([&, lIndex] {
                RawClient lClient(servedBrick().port());
                const std::uint8_t lRequest[] = {0x00, 0x0B};
                std::uint8_t lReply[64];
                while (!lGo) {
                    std::this_thread::yield();
                }
                while (!lStop && lClient.exchange(lRequest, sizeof lRequest, lReply) != 0) {
                    ++lCounts[lIndex];
                }
            });
        }
        lGo = true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        lStop = true;
        for (auto& lThread : lThreads) {
            lThread.join();
        }
        const auto [lMin, lMax] = std::minmax_element(lCounts.begin(), lCounts.end());
        long lTotal = 0;
        for (long lCount : lCounts) {
            lTotal += lCount;
        }
        vState.counters["busiest_over_slowest"] =
            *lMin > 0 ? static_cast<double>(*lMax) / static_cast<double>(*lMin) : 0.0;
        vState.counters["telegrams_per_s"] = static_cast<double>(lTotal);
    }
}
BENCHMARK(Server_fairness)->Arg(8)->Arg(16)->Arg(32)->Iterations(1)->UseRealTime();

// A brick served at one of the paces, for the whole run.
ServedBrick& pacedBrick(Serve::Pace vPace) {
    static ServedBrick sUsb(Serve::kUsbPace);
    static ServedBrick sBluetooth(Serve::kBluetoothPace);
    return vPace.telegram == Serve::kUsbPace.telegram         ? sUsb
           : vPace.telegram == Serve::kBluetoothPace.telegram ? sBluetooth
                                                              : servedBrick();
}

// One GETBATTERYLEVEL exchange against a brick served at each pace.
void Pace_exchange(benchmark::State& vState, Serve::Pace vPace) {
    RawClient lClient(pacedBrick(vPace).port());
    const std::uint8_t lRequest[] = {0x00, 0x0B};
    std::uint8_t lReply[64];
    for (auto _ : vState) {
        if (lClient.exchange(lRequest, sizeof lRequest, lReply) != 5) {
            vState.SkipWithError("no battery reply");
            break;
        }
    }
}
BENCHMARK_CAPTURE(Pace_exchange, none, Serve::kNoPace)->UseRealTime();
BENCHMARK_CAPTURE(Pace_exchange, usb, Serve::kUsbPace)->UseRealTime();
BENCHMARK_CAPTURE(Pace_exchange, bluetooth, Serve::kBluetoothPace)->Iterations(30)->UseRealTime();

// A connection to the served brick that counts the requests it sends in vExchanges; null,
// with the benchmark skipped, when it cannot be opened.
std::shared_ptr<Comm::SerialCommunication> countingConnection(ServedBrick& vServed, Over vOver,
                                                              std::size_t& vExchanges,
                                                              benchmark::State& vState) {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openUri(vOver == Over::Tcp ? vServed.uri() : vServed.ptyUri())) {
        vState.SkipWithError(lCommunication->lastOutcome().message.c_str());
        return nullptr;
    }
    lCommunication->setTraceHook([&vExchanges](Comm::SerialCommunication::TraceDirection vWay,
                                               const std::uint8_t*, std::size_t,
                                               const std::string&) {
        vExchanges += vWay == Comm::SerialCommunication::TraceDirection::Sent ? 1 : 0;
    });
    return lCommunication;
}

// A 10 KB file pushed to (uploaded) or pulled from (downloaded) a brick served at the Bluetooth
// pace: over the pseudo-terminal, a serial device, in 125-byte WRITEs and 122-byte READs, and
// over TCP in 61 and 58 bytes, as a link not known to be Bluetooth must. The time is what a user
// waits, nearly all of it exchanges.
void File_transfer(benchmark::State& vState, Over vOver, bool vPush) {
    std::size_t lExchanges = 0;
    const auto lCommunication =
        countingConnection(pacedBrick(Serve::kBluetoothPace), vOver, lExchanges, vState);
    if (!lCommunication) {
        return;
    }
    Ostrel::Block lBlock(lCommunication);
    auto lFiles = lBlock.files();
    const std::vector<std::uint8_t> lContents(10 * 1024, 0x5A);
    const std::string lName = vOver == Over::Tcp ? "bench-tcp.dat" : "bench-pty.dat";
    lFiles.remove(lName);
    if (!vPush && !lFiles.upload(lName, lContents)) {
        vState.SkipWithError(lCommunication->lastOutcome().message.c_str());
        return;
    }
    for (auto _ : vState) {
        lExchanges = 0;
        const bool lDone = vPush ? lFiles.upload(lName, lContents)
                                 : lFiles.download(lName) == std::optional(lContents);
        if (!lDone) {
            vState.SkipWithError(lCommunication->lastOutcome().message.c_str());
            break;
        }
        if (vPush) {
            vState.PauseTiming();
            lFiles.remove(lName);
            vState.ResumeTiming();
        }
    }
    vState.counters["exchanges_per_KB"] = static_cast<double>(lExchanges) / 10.0;
    lFiles.remove(lName);
}
BENCHMARK_CAPTURE(File_transfer, push_pty, Over::Pty, true)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(File_transfer, pull_pty, Over::Pty, false)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(File_transfer, push_tcp, Over::Tcp, true)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(File_transfer, pull_tcp, Over::Tcp, false)->Iterations(1)->UseRealTime();

// A snapshot of every port (Block::snapshot()) of a brick served at each pace, against the
// seven GETINPUTVALUES and GETOUTPUTSTATE exchanges of asking port by port: over TCP in
// USB-sized READ IO MAP replies, over the pseudo-terminal, a serial device, in Bluetooth-sized
// ones.
void Pace_snapshot(benchmark::State& vState, Serve::Pace vPace, Over vOver) {
    std::size_t lExchanges = 0;
    const auto lCommunication = countingConnection(pacedBrick(vPace), vOver, lExchanges, vState);
    if (!lCommunication) {
        return;
    }
    Ostrel::Block lBlock(lCommunication);
    std::size_t lSnapshots = 0;
    for (auto _ : vState) {
        if (!lBlock.snapshot()) {
            vState.SkipWithError(lCommunication->lastOutcome().message.c_str());
            break;
        }
        ++lSnapshots;
    }
    vState.counters["exchanges"] =
        lSnapshots == 0 ? 0.0 : static_cast<double>(lExchanges) / static_cast<double>(lSnapshots);
}
BENCHMARK_CAPTURE(Pace_snapshot, none_tcp, Serve::kNoPace, Over::Tcp)->UseRealTime();
BENCHMARK_CAPTURE(Pace_snapshot, none_pty, Serve::kNoPace, Over::Pty)->UseRealTime();
BENCHMARK_CAPTURE(Pace_snapshot, usb_tcp, Serve::kUsbPace, Over::Tcp)->UseRealTime();
BENCHMARK_CAPTURE(Pace_snapshot, bluetooth_pty, Serve::kBluetoothPace, Over::Pty)
    ->Iterations(10)
    ->UseRealTime();

// A screenshot (15 READ IO MAP exchanges in 64-byte telegrams) of a brick served at each pace.
void Pace_screenshot(benchmark::State& vState, Serve::Pace vPace) {
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    if (!lCommunication->openUri(pacedBrick(vPace).uri())) {
        vState.SkipWithError(lCommunication->lastOutcome().message.c_str());
        return;
    }
    Ostrel::Screen lScreen(lCommunication);
    for (auto _ : vState) {
        if (!lScreen.read()) {
            vState.SkipWithError(lCommunication->lastOutcome().message.c_str());
            break;
        }
    }
}
BENCHMARK_CAPTURE(Pace_screenshot, none, Serve::kNoPace)->UseRealTime();
BENCHMARK_CAPTURE(Pace_screenshot, usb, Serve::kUsbPace)->UseRealTime();
BENCHMARK_CAPTURE(Pace_screenshot, bluetooth, Serve::kBluetoothPace)->Iterations(5)->UseRealTime();

// The same exchange through a relay in front of the served brick (`ostrel serve --link tcp://`).
void Relay_exchange(benchmark::State& vState) {
    static OstrelBench::RelayedBrick sRelay(servedBrick().uri());
    RawClient lClient(sRelay.port());
    const std::uint8_t lRequest[] = {0x00, 0x0B};
    std::uint8_t lReply[64];
    for (auto _ : vState) {
        if (lClient.exchange(lRequest, sizeof lRequest, lReply) != 5) {
            vState.SkipWithError("no battery reply");
            break;
        }
    }
}
BENCHMARK(Relay_exchange)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
