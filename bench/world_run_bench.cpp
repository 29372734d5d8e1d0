// Graded runs in the robot's world: a minute of brick time of the NXC line follower in the
// line world and of the wall avoider in the maze, each on a fresh virtual brick on a manual
// clock moved 10 ms at a time as `ostrel world run` moves it, beside the same line follower on
// a brick without a world (its motors and sensors only). "brick s/s" is how many times faster
// than real time the run goes; a graded run is wanted at 20 or more.
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr auto kRunStep = std::chrono::milliseconds(10);
constexpr int kBrickSeconds = 60;

std::vector<std::uint8_t> readProgram(const char* vPath) {
    std::ifstream lFile(vPath, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(lFile)), {});
}

void graded(benchmark::State& vState, const char* vWorld, const char* vProgram) {
    const std::vector<std::uint8_t> lProgram = readProgram(vProgram);
    if (lProgram.empty()) {
        vState.SkipWithError("the compiled program is missing");
        return;
    }
    std::int64_t lRuns = 0;
    for (auto _ : vState) {
        auto lClock = std::make_shared<Sim::ManualClock>();
        Sim::VirtualBrick lBrick(lClock);
        if ((vWorld[0] != '\0' && !lBrick.loadWorld(vWorld).empty()) ||
            !lBrick.putFile("run.rxe", lProgram) || !lBrick.runProgram("run.rxe")) {
            vState.SkipWithError("the run does not start");
            return;
        }
        for (auto lAt = kRunStep; lAt <= std::chrono::seconds(kBrickSeconds); lAt += kRunStep) {
            lClock->pass(kRunStep);
            benchmark::DoNotOptimize(lBrick.zoneVisits());
        }
        ++lRuns;
    }
    vState.counters["brick s/s"] =
        benchmark::Counter(static_cast<double>(lRuns * kBrickSeconds), benchmark::Counter::kIsRate);
}

void BM_LineFollowerWithoutAWorld(benchmark::State& vState) {
    graded(vState, "", OSTREL_LINE_FOLLOWER_RXE);
}
BENCHMARK(BM_LineFollowerWithoutAWorld)->Unit(benchmark::kMillisecond);

void BM_LineFollowerInTheLineWorld(benchmark::State& vState) {
    graded(vState, "line", OSTREL_LINE_FOLLOWER_RXE);
}
BENCHMARK(BM_LineFollowerInTheLineWorld)->Unit(benchmark::kMillisecond);

void BM_WallAvoiderInTheMaze(benchmark::State& vState) {
    graded(vState, "maze", OSTREL_WALL_AVOIDER_RXE);
}
BENCHMARK(BM_WallAvoiderInTheMaze)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
