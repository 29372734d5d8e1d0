#pragma once

#include <ostrel/block.h>
#include <ostrel/link.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/virtual_brick.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace OstrelBench {

/// Counts the telegrams that go out over the link it wraps; everything else, the link's clock
/// included, is the wrapped link's.
class CountingLink : public Comm::Link {
public:
    CountingLink(std::unique_ptr<Comm::Link> vInner, long& vSent)
        : lInner(std::move(vInner)), lSent(vSent) {}

    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        ++lSent;
        return lInner->send(vTelegram, vLength);
    }
    Comm::IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                           std::chrono::milliseconds vTimeout) override {
        return lInner->receive(vBuffer, vCapacity, vLength, vTimeout);
    }
    void discardPending() override { lInner->discardPending(); }
    std::size_t maxTelegramSize() const override { return lInner->maxTelegramSize(); }
    std::chrono::milliseconds replyTimeout() const override { return lInner->replyTimeout(); }
    std::string describe() const override { return lInner->describe(); }
    std::string errorText() const override { return lInner->errorText(); }
    std::chrono::microseconds brickTime() const override { return lInner->brickTime(); }
    void letTimePass(std::chrono::microseconds vDuration) override {
        lInner->letTimePass(vDuration);
    }

private:
    std::unique_ptr<Comm::Link> lInner;
    long& lSent;
};

/// A virtual brick on a manual clock, reached through a counting in-process link whose every
/// exchange costs `vExchange` of the brick's time (over Bluetooth's channel when that is more
/// than the USB millisecond), with a Block on it.
struct CountedBrick {
    explicit CountedBrick(std::chrono::microseconds vExchange) {
        communication->openLink(std::make_unique<CountingLink>(
            Sim::makeLink(brick, vExchange,
                          vExchange > Sim::kUsbExchangeTime ? Sim::Channel::Bluetooth
                                                            : Sim::Channel::Usb),
            sent));
    }
    double brickMs() const {
        return std::chrono::duration<double, std::milli>(clock->now()).count();
    }

    std::shared_ptr<Sim::ManualClock> clock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> brick = std::make_shared<Sim::VirtualBrick>(clock);
    long sent = 0;
    std::shared_ptr<Comm::SerialCommunication> communication =
        std::make_shared<Comm::SerialCommunication>();
    Ostrel::Block block{communication};
};

/// Telegrams and brick milliseconds per iteration, as the benchmark's counters.
inline void reportPerRun(benchmark::State& vState, long vTelegrams, double vBrickMs) {
    const auto lRuns = static_cast<double>(vState.iterations());
    vState.counters["telegrams"] = static_cast<double>(vTelegrams) / lRuns;
    vState.counters["brick_ms"] = vBrickMs / lRuns;
}

} // namespace OstrelBench
