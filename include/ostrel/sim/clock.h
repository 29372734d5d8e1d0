#pragma once

#include <ostrel/export.h>

#include <atomic>
#include <chrono>

namespace Sim {

/// The virtual brick's sense of time: microseconds since the clock started.
///
/// Thread safety: every method may be called from any thread.
class OSTREL_API Clock {
public:
    virtual ~Clock() = default;

    /// Brick time elapsed since the clock started.
    virtual std::chrono::microseconds now() const = 0;

    /// Lets `vDuration` of brick time go by: a manual clock moves on at once, a real-time
    /// clock waits that long.
    virtual void pass(std::chrono::microseconds vDuration) = 0;

    /// True for a clock that only moves when told to (tests, scripted worlds).
    virtual bool isManual() const = 0;
};

/// Follows the computer's monotonic clock.
class OSTREL_API RealTimeClock : public Clock {
public:
    RealTimeClock();
    std::chrono::microseconds now() const override;
    void pass(std::chrono::microseconds vDuration) override;
    bool isManual() const override { return false; }

private:
    std::chrono::steady_clock::time_point lStart;
};

/// Stands still until pass() moves it, so that a test decides exactly how much time goes by.
class OSTREL_API ManualClock : public Clock {
public:
    std::chrono::microseconds now() const override;
    /// Moves the clock forward; a negative duration is ignored.
    void pass(std::chrono::microseconds vDuration) override;
    bool isManual() const override { return true; }

private:
    std::atomic<long long> lMicroseconds{0};
};

} // namespace Sim
