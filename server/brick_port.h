#pragma once

#include <ostrel/exchange_engine.h>
#include <ostrel/link.h>
#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>
#include <ostrel/sim/telegram_handler.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Serve {

using Clock = std::chrono::steady_clock;

/// How one exchange with the served brick ended: the reply, or none (the telegram wants none,
/// or the brick gave none in time: a dropped reply is never made up).
struct ExchangeResult {
    std::array<std::uint8_t, Comm::kMaxTelegramSize> reply{};
    std::size_t replyLength = 0;
};

/// A telegram longer than the brick's link carries is never sent on: cutting it would hand the
/// brick another command, and silence would cost the client a time-out and leave it unsure
/// whether the brick acted. True for such a telegram; its result is then status 0xBF (bad
/// packet) at once when it wants a reply, nothing otherwise.
inline bool refuseOversized(const std::uint8_t* vTelegram, std::size_t vLength,
                            std::size_t vCarried, ExchangeResult& vResult) {
    if (vLength <= vCarried) {
        return false;
    }
    vResult = ExchangeResult{};
    if (Comm::ExchangeEngine::wantsReply(vTelegram, vLength)) {
        vResult.reply[0] = Ostrel::Op::kReply;
        vResult.reply[1] = vTelegram[1];
        vResult.reply[2] = Comm::BrickStatus::kBadPacket;
        vResult.replyLength = 3;
    }
    return true;
}

/// The one brick a Server serves, one exchange at a time, without ever blocking the server's
/// loop: an exchange is begun, and its result taken once it is due (at dueAt(), or when
/// readyFd() becomes readable). take() is asked right after begin() too, and whenever the loop
/// wakes while the exchange runs; dueAt() and readyFd() may change from one exchange to the next.
///
/// Thread safety: used from the server's loop only.
class BrickPort {
public:
    virtual ~BrickPort() = default;

    /// Begins an exchange; only while no other is under way. `vBuffer` is the receive buffer
    /// of the client's link.
    virtual void begin(const std::uint8_t* vTelegram, std::size_t vLength,
                       Sim::ReceiveBuffer& vBuffer, Clock::time_point vNow) = 0;
    /// Takes the result of the exchange under way once it has ended; false while it runs.
    virtual bool take(Clock::time_point vNow, ExchangeResult& vResult) = 0;
    /// When the exchange under way ends, if that is known in advance.
    virtual std::optional<Clock::time_point> dueAt() const = 0;
    /// Readable when an exchange has ended; -1 when dueAt() says when.
    virtual int readyFd() const = 0;
    /// Empty while the brick is there; once it has gone, why.
    virtual std::string lost() const = 0;
    /// The largest telegram the brick takes through this port, type byte included.
    virtual std::size_t maxTelegramSize() const = 0;
};

} // namespace Serve
