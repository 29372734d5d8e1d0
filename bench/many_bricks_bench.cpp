// Many bricks at once: each benchmark thread drives a virtual brick of its own through a Block
// of its own over the in-process link (brick time on a manual clock, so nothing waits).
// Exchanges per second should grow with the cores, since no lock is shared between them.
#include "allocation_counter.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::shared_ptr<Comm::SerialCommunication> linkToNewBrick() {
    auto lBrick = std::make_shared<Sim::VirtualBrick>(std::make_shared<Sim::ManualClock>());
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    lCommunication->openLink(Sim::makeLink(lBrick));
    return lCommunication;
}

template <typename Call> void driveOwnBrick(benchmark::State& vState, Call vCall) {
    Ostrel::Block lBlock(linkToNewBrick());
    auto lMotor = std::make_shared<Ostrel::Motor>();
    lBlock.setMotor(lMotor, 0);
    vCall(lBlock, *lMotor);
    const std::uint64_t lBefore = OstrelBench::allocationsSoFar();
    for (auto _ : vState) {
        benchmark::DoNotOptimize(vCall(lBlock, *lMotor));
    }
    vState.SetItemsProcessed(vState.iterations());
    vState.counters["allocs"] = benchmark::Counter(
        static_cast<double>(OstrelBench::allocationsSoFar() - lBefore) /
            static_cast<double>(std::max<benchmark::IterationCount>(vState.iterations(), 1)),
        benchmark::Counter::kAvgThreads);
}

BENCHMARK_CAPTURE(driveOwnBrick, getBatteryLevel,
                  [](Ostrel::Block& vBlock, Ostrel::Motor&) { return vBlock.getBatteryLevel(); })
    ->ThreadRange(1, 16)
    ->UseRealTime();
BENCHMARK_CAPTURE(driveOwnBrick, moveForward_getRotationCount,
                  [](Ostrel::Block&, Ostrel::Motor& vMotor) {
                      vMotor.moveForward(50);
                      return vMotor.getRotationCount();
                  })
    ->ThreadRange(1, 16)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
