// What an open web page costs the served brick:
// - one read of the brick and its encoding for the page, which an open page makes ten times a
//   second;
// - the server's capacity (as in bench_served_brick's Server_capacity) with no page and with a
//   page open, on a brick whose motor turns, so that the page gets a new state every read (the
//   worst case). Run with --benchmark_enable_random_interleaving=true on a busy machine.
#include "served_brick.h"
#include "virtual_brick_source.h"
#include "web_server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

using OstrelBench::RawClient;
using OstrelBench::ServedBrick;

/// The served brick with motor A turning and its web page served.
struct WatchedBrick {
    WatchedBrick() : source(served.brick()), web(source, anyPort()) {
        if (!web.open().empty()) {
            std::fprintf(stderr, "benchmark set-up failed: no web view\n");
            std::exit(1);
        }
        web.start();
        RawClient lClient(served.port());
        // SETOUTPUTSTATE A: power 75, motor on + regulated, speed regulation, running.
        const std::uint8_t lRun[] = {0x00, 0x04, 0x00, 75, 0x05, 0x01, 0, 0x20, 0, 0, 0, 0};
        std::uint8_t lReply[64];
        lClient.exchange(lRun, sizeof lRun, lReply);
    }
    static Web::WebOptions anyPort() {
        Web::WebOptions lOptions;
        lOptions.port = 0;
        return lOptions;
    }

    ServedBrick served;
    Web::VirtualBrickSource source;
    Web::WebServer web;
};

WatchedBrick& watchedBrick() {
    static WatchedBrick sBrick;
    return sBrick;
}

/// A page open on the brick: its event stream read on a thread of its own.
class OpenPage {
public:
    explicit OpenPage(std::uint16_t vPort)
        : lThread([this, vPort] {
              httplib::Client lClient("127.0.0.1", vPort);
              lClient.Get("/api/events", [this](const char*, std::size_t) {
                  ++lChunks;
                  return !lClosing.load();
              });
          }) {}
    ~OpenPage() {
        lClosing = true;
        lThread.join();
    }
    long chunks() const { return lChunks.load(); }

private:
    std::atomic<bool> lClosing{false};
    std::atomic<long> lChunks{0};
    std::thread lThread;
};

// What the page costs per read of the brick, ten times a second while a page is open: the
// source's read (the brick's lock, taken per motor and port) and the JSON the page gets.
void WebView_readAndEncode(benchmark::State& vState) {
    WatchedBrick& lBrick = watchedBrick();
    for (auto _ : vState) {
        benchmark::DoNotOptimize(Web::toJson(lBrick.source.read(), true));
    }
}
BENCHMARK(WebView_readAndEncode);

double processCpuSeconds() {
    timespec lTime{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &lTime);
    return static_cast<double>(lTime.tv_sec) + static_cast<double>(lTime.tv_nsec) * 1e-9;
}

// The CPU the whole process spends per second of wall time with no page open (arg 0) and one
// page open (arg 1), no clients: what the page takes from the cores the brick is served on.
// It counts the page's own reading of the stream too, which a browser would do elsewhere.
// Unlike throughput, CPU time barely moves with the machine's load.
void WebView_processCpu(benchmark::State& vState) {
    WatchedBrick& lBrick = watchedBrick();
    std::unique_ptr<OpenPage> lPage;
    if (vState.range(0) == 1) {
        lPage = std::make_unique<OpenPage>(lBrick.web.port());
    }
    const double lCpuBefore = processCpuSeconds();
    const auto lWallBefore = std::chrono::steady_clock::now();
    for (auto _ : vState) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double lWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lWallBefore).count();
    vState.counters["cpu_percent_of_one_core"] = 100.0 * (processCpuSeconds() - lCpuBefore) / lWall;
    if (lPage) {
        vState.counters["page_events"] = static_cast<double>(lPage->chunks());
    }
}
BENCHMARK(WebView_processCpu)->ArgName("page")->Arg(0)->Arg(1)->Iterations(30)->UseRealTime();

// Arg 0: no page open; 1: one page open. Each thread is one client.
void Server_capacity(benchmark::State& vState) {
    WatchedBrick& lBrick = watchedBrick();
    std::unique_ptr<OpenPage> lPage;
    if (vState.thread_index() == 0 && vState.range(0) == 1) {
        lPage = std::make_unique<OpenPage>(lBrick.web.port());
    }
    RawClient lClient(lBrick.served.port());
    const std::uint8_t lRequest[] = {0x00, 0x06, 0x00}; // GETOUTPUTSTATE A
    std::uint8_t lReply[64];
    for (auto _ : vState) {
        if (lClient.exchange(lRequest, sizeof lRequest, lReply) == 0) {
            vState.SkipWithError("no reply");
            break;
        }
    }
    vState.SetItemsProcessed(vState.iterations());
    if (lPage) {
        vState.counters["page_events"] = static_cast<double>(lPage->chunks());
    }
}
BENCHMARK(Server_capacity)
    ->ArgName("page")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(4)
    ->MinTime(2.0)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
