#pragma once

#include "brick_port.h"
#include "unique_fd.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace Serve {

/// The meeting point of a Server's loop and one in-process caller's link (see
/// Server::openLocalLink()): one telegram waiting for the brick, the replies not yet taken.
struct LocalChannel {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<std::uint8_t, Comm::kMaxTelegramSize> request{};
    std::size_t requestLength = 0; ///< 0: no telegram waiting.
    std::deque<ExchangeResult> replies;
    bool closed = false;
    /// Tells the loop a telegram is waiting; shared so that it outlives neither side's use.
    std::shared_ptr<UniqueFd> poke;
};

/// A link whose telegrams go to the brick a Server serves, queued with the clients' so that
/// the one-exchange-at-a-time rule holds and the caller gets its fair turn, no more.
/// `vMaxTelegramSize` is what the served brick's port takes.
std::unique_ptr<Comm::Link> makeLocalLink(std::shared_ptr<LocalChannel> vChannel,
                                          std::chrono::milliseconds vReplyTimeout,
                                          std::size_t vMaxTelegramSize);

} // namespace Serve
