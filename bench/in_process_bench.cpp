// One battery reading from a virtual brick in the same process, on a manual clock so that no
// exchange waits: what the library itself costs per exchange, the baseline the Python package's
// figures (bench/python_exchange.py) are compared with.

#include <ostrel/block.h>
#include <ostrel/sim/clock.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_InProcessBatteryLevel(benchmark::State& vState) {
    auto lBrick = std::make_shared<Sim::VirtualBrick>(std::make_shared<Sim::ManualClock>());
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    lCommunication->openLink(Sim::makeLink(lBrick));
    Ostrel::Block lBlock(lCommunication);
    for (auto lUnused : vState) {
        benchmark::DoNotOptimize(lBlock.getBatteryLevel());
    }
}
BENCHMARK(BM_InProcessBatteryLevel);

} // namespace

BENCHMARK_MAIN();
