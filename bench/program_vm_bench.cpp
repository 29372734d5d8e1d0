// The virtual brick's bytecode interpreter: a program that loops over an add, a move and a
// jump, run
// - by the interpreter alone, as fast as the host goes: instructions per second of CPU, and
//   heap allocations per instruction (none are wanted);
// - on a virtual brick on a manual clock, a brick second at a time, with the world (motors,
//   sensors) stepped every millisecond: the brick's pace is a fixed count of instructions a
//   millisecond, so this measures how much faster than real time a brick runs.
#include "allocation_counter.h"

#include "firmware/brick_state.h"
#include "vm/program.h"
#include "vm/rxe_image.h"

#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void putWords(std::vector<std::uint8_t>& vFile, std::size_t vAt,
              std::initializer_list<std::uint16_t> vWords) {
    for (std::uint16_t lWord : vWords) {
        vFile[vAt++] = static_cast<std::uint8_t>(lWord);
        vFile[vAt++] = static_cast<std::uint8_t>(lWord >> 8);
    }
}

// x, y and one (= 1) as ULONGs; loop: add x, x, one; mov y, x; jmp loop.
std::vector<std::uint8_t> loopProgram() {
    std::vector<std::uint8_t> lFile(68 + 2 * 9, 0);
    std::memcpy(lFile.data(), "MindstormsNXT", 13);
    lFile[15] = 5;
    putWords(lFile, 16, {3, 24, 12, 14, 4, 10, 0, 0, 12, 1, 9});
    putWords(lFile, 38, {0x0105, 0, 0x0105, 4, 0x0005, 8}); // x and y zero, one from the stream
    putWords(lFile, 50, {1, 0, 12, 10, 1, 0xFFFF, 0xFFFF}); // one's default, the table
    putWords(lFile, 68, {0x8000, 0, 0, 2, 0x601B, 1, 0, 0x4025, 0xFFF9});
    return lFile;
}

void BM_InterpreterAlone(benchmark::State& vState) {
    const std::vector<std::uint8_t> lFile = loopProgram();
    Sim::Vm::RxeImage lImage;
    if (Sim::Vm::loadRxe(lFile.data(), lFile.size(), lImage) != 0) {
        vState.SkipWithError("the loop program does not load");
        return;
    }
    auto lBrick = std::make_unique<Sim::BrickState>();
    Sim::Vm::Program lProgram(std::move(lImage), 0);
    constexpr int kPerIteration = 100000;
    std::uint32_t lTick = 0;
    const std::uint64_t lAllocationsBefore = OstrelBench::allocationsSoFar();
    for (auto _ : vState) {
        lProgram.runTick(*lBrick, ++lTick, kPerIteration);
    }
    const double lInstructions = static_cast<double>(lProgram.instructionCount());
    vState.SetItemsProcessed(static_cast<std::int64_t>(lInstructions));
    vState.counters["allocations/instruction"] =
        static_cast<double>(OstrelBench::allocationsSoFar() - lAllocationsBefore) / lInstructions;
}
BENCHMARK(BM_InterpreterAlone)->Unit(benchmark::kMillisecond);

void BM_BrickSecondOnAManualClock(benchmark::State& vState) {
    auto lClock = std::make_shared<Sim::ManualClock>();
    Sim::VirtualBrick lBrick(lClock);
    if (!lBrick.putFile("loop.rxe", loopProgram()) || !lBrick.runProgram("loop.rxe")) {
        vState.SkipWithError("the loop program does not start");
        return;
    }
    std::int64_t lSeconds = 0;
    for (auto _ : vState) {
        lClock->pass(std::chrono::seconds(1));
        benchmark::DoNotOptimize(lBrick.currentProgram());
        ++lSeconds;
    }
    vState.SetItemsProcessed(lSeconds * 1000 * Sim::Vm::Program::kInstructionsPerTick);
    vState.counters["brick seconds/s"] =
        benchmark::Counter(static_cast<double>(lSeconds), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrickSecondOnAManualClock)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
