/*
 * Gives an in-process caller a Comm::Link whose other end is the server's loop. The two sides
 * share a LocalChannel under its mutex: send() fills the single request slot and pokes the loop,
 * which empties the slot, and receive() takes replies from the queue the loop fills. Either side
 * may set closed, and the condition variable wakes a caller waiting for a free slot, a reply or
 * the end.
 */
#include "local_link.h"

#include "system_io.h"

#include <algorithm>
#include <cstring>

namespace Serve {
namespace {

class LocalLink : public Comm::Link {
public:
    // The size is capped at kMaxTelegramSize because the channel's request array holds no more;
    // the memcpy in send() relies on that bound.
    LocalLink(std::shared_ptr<LocalChannel> vChannel, std::chrono::milliseconds vReplyTimeout,
              std::size_t vMaxTelegramSize)
        : lChannel(std::move(vChannel)), lReplyTimeout(vReplyTimeout),
          lMaxTelegramSize(std::min(vMaxTelegramSize, Comm::kMaxTelegramSize)) {}

    // Only marks the channel. The loop reads the flag in removeDropped() and then closes the
    // handles this caller left open.
    ~LocalLink() override {
        std::lock_guard<std::mutex> lLock(lChannel->mutex);
        lChannel->closed = true;
    }
    LocalLink(const LocalLink&) = delete;
    LocalLink& operator=(const LocalLink&) = delete;

    Comm::IoStatus send(const std::uint8_t* vTelegram, std::size_t vLength) override {
        // An empty telegram must be refused: a requestLength of 0 is how the channel says that no
        // telegram is waiting.
        if (vLength == 0 || vLength > lMaxTelegramSize) {
            lError = "telegram of " + std::to_string(vLength) + " bytes";
            return Comm::IoStatus::Error;
        }
        // The slot holds one telegram, so a second send() waits here until feedBrick() has taken
        // the first. On a time-out nothing was queued.
        std::unique_lock<std::mutex> lLock(lChannel->mutex);
        // The brick takes the previous telegram at its turn among the clients.
        if (!lChannel->changed.wait_for(lLock, lReplyTimeout, [this] {
                return lChannel->requestLength == 0 || lChannel->closed;
            })) {
            lError = "the server did not take the telegram in time";
            return Comm::IoStatus::Timeout;
        }
        if (lChannel->closed) {
            lError = "the server has stopped";
            return Comm::IoStatus::Closed;
        }
        std::memcpy(lChannel->request.data(), vTelegram, vLength);
        lChannel->requestLength = vLength;
        // Unlocked before the poke, so that the loop does not wake only to wait for this same
        // mutex.
        lLock.unlock();
        sendWake(lChannel->poke->get());
        return Comm::IoStatus::Ok;
    }

    Comm::IoStatus receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                           std::chrono::milliseconds vTimeout) override {
        // A wait of zero still checks the queue, so a reply already there is returned at once.
        std::unique_lock<std::mutex> lLock(lChannel->mutex);
        if (!lChannel->changed.wait_for(lLock, vTimeout, [this] {
                return !lChannel->replies.empty() || lChannel->closed;
            })) {
            lError = "time-out";
            return Comm::IoStatus::Timeout;
        }
        // The wait ended without a time-out, so an empty queue can only mean closed. Testing the
        // queue rather than the flag lets replies delivered before the end still be read.
        if (lChannel->replies.empty()) {
            lError = "the server has stopped";
            return Comm::IoStatus::Closed;
        }
        const ExchangeResult lReply = lChannel->replies.front();
        lChannel->replies.pop_front();
        // The reply has already left the queue, so one too long for the buffer is lost and the
        // next call gets the one after it.
        if (lReply.replyLength > vCapacity) {
            lError = "reply longer than the buffer";
            return Comm::IoStatus::Malformed;
        }
        std::memcpy(vBuffer, lReply.reply.data(), lReply.replyLength);
        vLength = lReply.replyLength;
        return Comm::IoStatus::Ok;
    }

    void discardPending() override {
        std::lock_guard<std::mutex> lLock(lChannel->mutex);
        lChannel->replies.clear();
    }
    std::size_t maxTelegramSize() const override { return lMaxTelegramSize; }
    std::chrono::milliseconds replyTimeout() const override { return lReplyTimeout; }
    std::string describe() const override { return "the served brick"; }
    std::string errorText() const override { return lError; }

private:
    std::shared_ptr<LocalChannel> lChannel;
    std::chrono::milliseconds lReplyTimeout;
    std::size_t lMaxTelegramSize;
    // Not guarded by the channel's mutex: send() and receive() write it on the caller's thread, so
    // one link should not be used by several threads at once.
    std::string lError;
};

} // namespace

std::unique_ptr<Comm::Link> makeLocalLink(std::shared_ptr<LocalChannel> vChannel,
                                          std::chrono::milliseconds vReplyTimeout,
                                          std::size_t vMaxTelegramSize) {
    return std::make_unique<LocalLink>(std::move(vChannel), vReplyTimeout, vMaxTelegramSize);
}

} // namespace Serve
