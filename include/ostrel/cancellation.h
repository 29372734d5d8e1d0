#pragma once

#include <ostrel/export.h>

#include <atomic>
#include <functional>

namespace Comm {

/// Stops calls that wait: attach one to a transport (SerialCommunication::setCancellation) and
/// call cancel() from another thread or from a signal handler.
///
/// Every call that can wait on that transport (a reply, a move's or a drive's wait, a file
/// transfer, an I2C transaction) looks at the token at least every 50 ms of real time and, once
/// it is cancelled, gives up: it returns its failure value and lastOutcome() is Cancelled. What
/// the call had set going is undone on the way out: a move's wait stops the motors it watched
/// (brake, then coast), an upload closes its handle and deletes the half-written file.
/// Telegrams without a reply (the stops) still go out while the token is cancelled, and a reply
/// that comes at once is still taken, so clean-up works on a live link.
///
/// The token stays cancelled until reset(). Alternatively (or as well) a check set with
/// setCheck() is asked at the same moments whether to cancel: an interpreter that has its own
/// signal handling (Python's) answers from there.
class OSTREL_API Cancellation {
public:
    /// Asked while a call waits; true cancels the token.
    using Check = std::function<bool()>;

    Cancellation() = default;
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    /// Cancels; async-signal-safe (one lock-free store), callable from any thread.
    void cancel() noexcept { lCancelled.store(true, std::memory_order_relaxed); }
    /// Makes the token usable again, for the calls after a cancelled one.
    void reset() noexcept { lCancelled.store(false, std::memory_order_relaxed); }
    /// Whether cancel() was called since the last reset(); does not run the check.
    bool isCancelled() const noexcept { return lCancelled.load(std::memory_order_relaxed); }

    /// Sets the check (an empty one removes it). Set it before the token is in use.
    void setCheck(Check vCheck) { lCheck = std::move(vCheck); }
    /// What a waiting call asks: runs the check (cancelling when it says so), then isCancelled().
    bool poll() {
        if (lCheck && !isCancelled() && lCheck()) {
            cancel();
        }
        return isCancelled();
    }

private:
    static_assert(std::atomic<bool>::is_always_lock_free,
                  "cancel() must be safe in a signal handler");
    std::atomic<bool> lCancelled{false};
    Check lCheck;
};

} // namespace Comm
