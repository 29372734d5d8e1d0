#pragma once

#include <ostrel/link.h>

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

} // namespace OstrelBench
