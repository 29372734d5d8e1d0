#pragma once

#include "brick_port.h"
#include "system_io.h"
#include "unique_fd.h"

#include <ostrel/owed_replies.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Serve {

/// A brick over a link (USB, Bluetooth, a serial device, another server), relayed: each
/// exchange runs on a thread of the port's own, so a brick that takes 60 ms per exchange, or
/// never answers, holds up no client's reading or writing. A reply that does not come within
/// the link's reply time-out is not made up, and when it comes later it is dropped, never
/// handed to the next client: the port keeps the account of owed replies the transport keeps
/// (Comm::OwedReplies), probe included. A telegram longer than the link carries is never sent:
/// one that wants a reply is answered with status 0xBF (bad packet), as the brick would answer
/// a telegram it cannot take, so that the client is told at once and not left to time out.
class LinkPort : public BrickPort {
public:
    explicit LinkPort(std::unique_ptr<Comm::Link> vLink);
    ~LinkPort() override;
    LinkPort(const LinkPort&) = delete;
    LinkPort& operator=(const LinkPort&) = delete;

    void begin(const std::uint8_t* vTelegram, std::size_t vLength, Sim::ReceiveBuffer& vBuffer,
               Clock::time_point vNow) override;
    bool take(Clock::time_point vNow, ExchangeResult& vResult) override;
    std::optional<Clock::time_point> dueAt() const override { return std::nullopt; }
    int readyFd() const override { return lReadyRead.get(); }
    std::string lost() const override;
    std::size_t maxTelegramSize() const override { return lMaxTelegramSize; }

private:
    void work();
    void exchange(ExchangeResult& vResult);
    bool settleDebts(std::uint8_t vOpcode, ExchangeResult& vScratch);
    bool await(int vAwaited, std::array<std::uint8_t, Comm::kMaxTelegramSize>& vReply,
               std::size_t& vSize);
    void lose();

    // First, so that it ends last: the wake-up pair below is made of sockets.
    SocketUse lSockets;
    std::unique_ptr<Comm::Link> lLink;
    std::size_t lMaxTelegramSize = Comm::kUsbTelegramSize;
    // Touched by the port's thread only.
    Comm::OwedReplies lOwed;
    UniqueFd lReadyRead;
    // Bytes the port's thread has written or is about to write to the pipe, not yet read; the
    // loop's own.
    std::size_t lBytesDue = 0;
    UniqueFd lReadyWrite;
    mutable std::mutex lMutex;
    std::condition_variable lWake;
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lTelegram{};
    std::size_t lLength = 0;
    bool lQueued = false;
    bool lEnded = false;
    bool lStopping = false;
    ExchangeResult lResult;
    std::string lLost;
    std::thread lThread;
};

} // namespace Serve
