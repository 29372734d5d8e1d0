// Everyday tasks on the in-process virtual brick (manual clock) at the USB pace (1 ms an
// exchange) and the Bluetooth pace (60 ms), the library's way and the peer client nxt-python's
// way replayed through the same public calls, so that both run on the same brick in one run:
// - a sample of every port: Block::snapshot() (the input and output modules' IO maps), against
//   nxt-python's GETINPUTVALUES of each input and GETOUTPUTSTATE of each output;
// - a screenshot: Screen::read(), against nxt-python's nxt-screenshot (nxt/command/
//   screenshot.py: the display module's IO map 32 bytes at a time);
// - a limited move with its wait: Motor::moveForwardDegrees() and waitUntilDone(), against
//   nxt-python's Motor.turn() (nxt/motor.py: the count, the power set, then GETOUTPUTSTATE
//   again at once until the count has gone the degrees, then braked).
// - a file of 2000 bytes put on the brick and read back: BrickFiles::upload() and download()
//   (nxt-python's RawFileWriter and RawFileReader move 60 bytes a telegram over USB, 118 over
//   Bluetooth, with an open and a close each: 36 and 36 telegrams over USB, 19 and 19 over
//   Bluetooth; it needs system commands the public API does not offer, so it is not replayed).
// Counted: telegrams and brick milliseconds per task.
#include "telegram_counter.h"

#include <ostrel/block.h>
#include <ostrel/brick_files.h>
#include <ostrel/brick_modules.h>
#include <ostrel/motor.h>
#include <ostrel/screen.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <vector>

namespace {

constexpr std::uint32_t kDisplayModule = 0x000A0001;
constexpr int kScreenOffset = 119;
constexpr int kScreenBytes = 800;
constexpr int kPeerChunk = 32;
constexpr int kDegrees = 360;

using Task = std::function<bool(Ostrel::Block&)>;

bool samplePorts(Ostrel::Block& vBlock) { return vBlock.snapshot().has_value(); }

bool peerSamplePorts(Ostrel::Block& vBlock) {
    for (int lPort = 0; lPort < 4; ++lPort) {
        Ostrel::Sensor lSensor;
        lSensor.setCommunication(vBlock.getCommunication());
        lSensor.setPort(lPort);
        if (!lSensor.getInputValues()) {
            return false;
        }
    }
    for (int lPort = 0; lPort < 3; ++lPort) {
        Ostrel::Motor lMotor;
        lMotor.setCommunication(vBlock.getCommunication());
        lMotor.setPort(lPort);
        if (!lMotor.getOutputState()) {
            return false;
        }
    }
    return true;
}

bool screenshot(Ostrel::Block& vBlock) {
    return Ostrel::Screen(vBlock.getCommunication()).read().has_value();
}

bool peerScreenshot(Ostrel::Block& vBlock) {
    std::array<std::uint8_t, kPeerChunk> lChunk{};
    for (int lAt = 0; lAt < kScreenBytes; lAt += kPeerChunk) {
        if (vBlock.modules().readIoMap(kDisplayModule, kScreenOffset + lAt, lChunk.data(),
                                       kPeerChunk) != kPeerChunk) {
            return false;
        }
    }
    return true;
}

bool fileRoundTrip(Ostrel::Block& vBlock) {
    const std::vector<std::uint8_t> lBytes(2000, 0x5A);
    Ostrel::BrickFiles lFiles = vBlock.files();
    return lFiles.upload("Bench.dat", lBytes) && lFiles.download("Bench.dat") == lBytes;
}

bool limitedMove(Ostrel::Block& vBlock) {
    Ostrel::Motor lMotor;
    lMotor.setCommunication(vBlock.getCommunication());
    lMotor.setPort(0);
    lMotor.moveForwardDegrees(75, kDegrees);
    return lMotor.waitUntilDone().end == Ostrel::MoveEnd::Done;
}

bool peerLimitedMove(Ostrel::Block& vBlock) {
    Ostrel::Motor lMotor;
    lMotor.setCommunication(vBlock.getCommunication());
    lMotor.setPort(0);
    const auto lStart = lMotor.getOutputState();
    if (!lStart) {
        return false;
    }
    lMotor.moveForward(75);
    for (int lAsked = 0; lAsked < 100000; ++lAsked) {
        const auto lNow = lMotor.getOutputState();
        if (!lNow) {
            return false;
        }
        if (lNow->tachoCount - lStart->tachoCount >= kDegrees) {
            lMotor.setBrake(true);
            lMotor.stop();
            return true;
        }
    }
    return false;
}

void runTask(benchmark::State& vState, const Task& vTask) {
    const auto lExchange = std::chrono::microseconds(vState.range(0));
    long lTelegrams = 0;
    double lBrickMs = 0;
    for (auto _ : vState) {
        OstrelBench::CountedBrick lCounted(lExchange);
        const double lStart = lCounted.brickMs();
        if (!vTask(lCounted.block)) {
            vState.SkipWithError("the task failed");
        }
        lTelegrams += lCounted.sent;
        lBrickMs += lCounted.brickMs() - lStart;
    }
    OstrelBench::reportPerRun(vState, lTelegrams, lBrickMs);
}

// Argument: microseconds an exchange, 1000 (USB) or 60000 (Bluetooth).
BENCHMARK_CAPTURE(runTask, samplePorts, samplePorts)->Arg(1000)->Arg(60000);
BENCHMARK_CAPTURE(runTask, peerSamplePorts, peerSamplePorts)->Arg(1000)->Arg(60000);
BENCHMARK_CAPTURE(runTask, screenshot, screenshot)->Arg(1000)->Arg(60000);
BENCHMARK_CAPTURE(runTask, peerScreenshot, peerScreenshot)->Arg(1000)->Arg(60000);
BENCHMARK_CAPTURE(runTask, fileRoundTrip, fileRoundTrip)->Arg(1000)->Arg(60000);
BENCHMARK_CAPTURE(runTask, limitedMove, limitedMove)->Arg(1000)->Arg(60000);
BENCHMARK_CAPTURE(runTask, peerLimitedMove, peerLimitedMove)->Arg(1000)->Arg(60000);

} // namespace

BENCHMARK_MAIN();
