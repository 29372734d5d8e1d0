// The virtual brick's bytecode interpreter: a program that loops over an add, a move and a
// jump, run
// - by the interpreter alone, as fast as the host goes: instructions per second of CPU, and
//   heap allocations per instruction (none are wanted), and likewise a loop that sums an
//   array, with an index and a compare-and-branch as a compiled loop has them;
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

// sum, i, e, one (= 1), n (= 64) as ULONGs and an array of 64 ULONGs, 0 to 63; loop:
// index e, arr, i; add sum, sum, e; add i, i, one; brcmp lt loop, i, n; set i, 0; jmp loop.
std::vector<std::uint8_t> arrayProgram() {
    std::vector<std::uint8_t> lFile(38 + 7 * 4 + 286 + 4 + 2 * 21, 0);
    std::memcpy(lFile.data(), "MindstormsNXT", 13);
    lFile[15] = 5;
    putWords(lFile, 16, {7, 300, 24, 286, 10, 276, 0, 0, 24, 1, 21});
    putWords(lFile, 38,
             {0x0105, 0, 0x0105, 4, 0x0105, 8, 0x0005, 12, 0x0005, 16, 0x0007, 20, 0x0005, 0});
    // The static defaults (one, n, the array's array vector), then the array vectors and the
    // array's elements.
    putWords(lFile, 66, {1, 0, 64, 0, 1, 24, 10, 2, 0xFFFF, 0xFFFF, 44, 4, 64, 0xFFFF, 0xFFFF});
    for (std::uint16_t lElement = 0; lElement < 64; ++lElement) {
        putWords(lFile, 96 + 4u * lElement, {lElement, 0});
    }
    putWords(lFile, 356, {0x8015, 2,      5,      1, 0x8000, 0,      0, 2, 0x8000, 1,     1,
                          3,      0x8026, 0xFFF4, 1, 4,      0x601C, 1, 0, 0x4025, 0xFFED});
    return lFile;
}

void runAlone(benchmark::State& vState, const std::vector<std::uint8_t>& vFile) {
    Sim::Vm::RxeImage lImage;
    if (Sim::Vm::loadRxe(vFile.data(), vFile.size(), lImage) != 0) {
        vState.SkipWithError("the program does not load");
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
    if (lProgram.state() != Sim::Vm::Program::State::Running) {
        vState.SkipWithError("the program ended");
        return;
    }
    const double lInstructions = static_cast<double>(lProgram.instructionCount());
    vState.SetItemsProcessed(static_cast<std::int64_t>(lInstructions));
    vState.counters["allocations/instruction"] =
        static_cast<double>(OstrelBench::allocationsSoFar() - lAllocationsBefore) / lInstructions;
}

void BM_InterpreterAlone(benchmark::State& vState) { runAlone(vState, loopProgram()); }
BENCHMARK(BM_InterpreterAlone)->Unit(benchmark::kMillisecond);

void BM_ArraySumAlone(benchmark::State& vState) { runAlone(vState, arrayProgram()); }
BENCHMARK(BM_ArraySumAlone)->Unit(benchmark::kMillisecond);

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
