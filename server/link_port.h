#pragma once

#include "brick_port.h"
#include "system_io.h"
#include "unique_fd.h"

#include <ostrel/exchange_engine.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Serve {

/// A brick over a link (USB, Bluetooth, a serial device, another server), relayed, so that a
/// brick that takes 60 ms per exchange, or never answers, holds up no client's reading or
/// writing. Where the link has a descriptor that takes the request at once, the server's loop
/// runs the exchange itself: it sends, waits on that descriptor among its others and receives
/// with no wait, so a relayed exchange costs no hand-over between threads. Otherwise (USB, or a
/// link that would make the loop wait to send) the exchange runs on a thread of the port's own.
///
/// A reply that does not come within the link's reply time-out is not made up, and when it
/// comes later it is dropped, never handed to the next client: the port's exchanges follow the
/// transport's rules (Comm::ExchangeEngine): owed replies, probes, and the clean-up after a
/// stray. A telegram longer than the link carries is never sent: one that wants a reply is
/// answered with status 0xBF (bad packet), as the brick would answer a telegram it cannot take,
/// so that the client is told at once and not left to time out.
class LinkPort : public BrickPort {
public:
    explicit LinkPort(std::unique_ptr<Comm::Link> vLink);
    ~LinkPort() override;
    LinkPort(const LinkPort&) = delete;
    LinkPort& operator=(const LinkPort&) = delete;

    void begin(const std::uint8_t* vTelegram, std::size_t vLength, Sim::ReceiveBuffer& vBuffer,
               Clock::time_point vNow) override;
    bool take(Clock::time_point vNow, ExchangeResult& vResult) override;
    std::optional<Clock::time_point> dueAt() const override;
    int readyFd() const override;
    std::string lost() const override;
    std::size_t maxTelegramSize() const override { return lMaxTelegramSize; }

private:
    bool takesRequestNow();
    void work();
    void start();
    void advance(bool vBlocking);
    void takeWakeUps();
    void lose();

    // First, so that it ends last: the wake-up pair below is made of sockets.
    SocketUse lSockets;
    std::unique_ptr<Comm::Link> lLink;
    std::size_t lMaxTelegramSize = Comm::kUsbTelegramSize;
    // The exchange under way. Touched by whoever runs it: the loop, or the port's thread
    // between being handed it and ending it.
    Comm::ExchangeEngine lEngine;
    Comm::ExchangeEngine::Action lAction = Comm::ExchangeEngine::Action::Done;
    std::array<std::uint8_t, Comm::kMaxTelegramSize> lTelegram{};
    std::size_t lLength = 0;
    ExchangeResult lResult;
    // The loop's own: whether the loop runs the exchange under way, and its poll entry for
    // asking whether the link takes a request now.
    bool lOnLoop = false;
    std::vector<pollfd> lWritable;
    UniqueFd lReadyRead;
    // Bytes the port's thread has written or is about to write to the pair, not yet read.
    std::size_t lBytesDue = 0;
    UniqueFd lReadyWrite;
    mutable std::mutex lMutex;
    std::condition_variable lWake;
    bool lQueued = false;
    bool lEnded = false;
    bool lStopping = false;
    std::string lLost;
    std::thread lThread;
};

} // namespace Serve
