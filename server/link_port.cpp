#include "link_port.h"

#include "system_io.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include <algorithm>
#include <cstring>

namespace Serve {

LinkPort::LinkPort(std::unique_ptr<Comm::Link> vLink) : lLink(std::move(vLink)) {
    if (!lLink) {
        lLost = "no link";
        return;
    }
    lMaxTelegramSize = std::min(lLink->maxTelegramSize(), Comm::kMaxTelegramSize);
    if (!lSockets.error().empty()) {
        lLost = lSockets.error();
        return;
    }
    if (!makeWakePair(lReadyRead, lReadyWrite)) {
        lLost = "cannot create a wake-up socket pair: " + errorText(lastError());
        return;
    }
    lThread = std::thread([this] { work(); });
}

LinkPort::~LinkPort() {
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lStopping = true;
    }
    lWake.notify_all();
    if (lThread.joinable()) {
        lThread.join();
    }
}

void LinkPort::begin(const std::uint8_t* vTelegram, std::size_t vLength, Sim::ReceiveBuffer&,
                     Clock::time_point) {
    lLength = std::min(vLength, lTelegram.size());
    std::memcpy(lTelegram.data(), vTelegram, lLength);
    lOnLoop = takesRequestNow();
    if (lOnLoop) {
        // What the link holds already is taken by the server's take() that follows at once.
        start();
        return;
    }
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lQueued = true;
    }
    lWake.notify_one();
}

// The loop may send only what goes out without waiting: a brick that stopped reading would
// otherwise hold every client up for the link's write time-out, telegram after telegram.
bool LinkPort::takesRequestNow() {
    const int lFd = lLink->readyDescriptor();
    if (lFd < 0) {
        return false;
    }
    lWritable.assign(1, pollEntry(lFd, POLLOUT));
    return waitReady(lWritable, Clock::duration(0)) > 0 && (lWritable[0].revents & POLLOUT) != 0;
}

bool LinkPort::take(Clock::time_point, ExchangeResult& vResult) {
    if (lOnLoop) {
        advance(false);
        if (lAction != Comm::ExchangeEngine::Action::Done) {
            return false;
        }
        lOnLoop = false;
        vResult = lResult;
        return true;
    }
    bool lTaken = false;
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        if (lEnded) {
            lEnded = false;
            vResult = lResult;
            lTaken = true;
            ++lBytesDue;
        }
    }
    takeWakeUps();
    return lTaken;
}

// Every exchange the port's thread ends sends one wake-up byte, right after the lock is let
// go. Read only while one is due: asked right after begin(), as every port is, the pair is
// empty and a read would only say "try again". A byte that comes after its read (the port's
// thread was between the lock and the write) wakes the loop, which takes it here next time.
// Never more than are due: a byte of an exchange that ended after the check in take() must stay
// to wake the loop for it.
void LinkPort::takeWakeUps() {
    if (lBytesDue == 0) {
        return;
    }
    std::uint8_t lScratch[16];
    const long lRead =
        readSome(lReadyRead.get(), false, lScratch, std::min(lBytesDue, sizeof lScratch));
    if (lRead > 0) {
        lBytesDue -= std::min(lBytesDue, static_cast<std::size_t>(lRead));
    }
}

std::optional<Clock::time_point> LinkPort::dueAt() const {
    if (lOnLoop && lAction == Comm::ExchangeEngine::Action::Receive) {
        return lEngine.deadline();
    }
    return std::nullopt;
}

int LinkPort::readyFd() const {
    if (lOnLoop) {
        return lAction == Comm::ExchangeEngine::Action::Receive ? lLink->readyDescriptor() : -1;
    }
    return lReadyRead.get();
}

std::string LinkPort::lost() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lLost;
}

void LinkPort::work() {
    std::unique_lock<std::mutex> lLock(lMutex);
    for (;;) {
        lWake.wait(lLock, [this] { return lQueued || lStopping; });
        if (lStopping) {
            return;
        }
        lQueued = false;
        lLock.unlock();
        start();
        advance(true);
        lLock.lock();
        lEnded = true;
        // Sent after the lock is let go: the loop wakes on this byte and takes the lock at
        // once, and finding it still held would put the loop to sleep a second time.
        lLock.unlock();
        sendWake(lReadyWrite.get());
        lLock.lock();
    }
}

void LinkPort::start() {
    lResult = ExchangeResult{};
    lAction = Comm::ExchangeEngine::Action::Done;
    // Nothing goes out, so nothing is owed.
    if (refuseOversized(lTelegram.data(), lLength, lMaxTelegramSize, lResult)) {
        return;
    }
    if (!Comm::ExchangeEngine::wantsReply(lTelegram.data(), lLength)) {
        if (lLink->send(lTelegram.data(), lLength) == Comm::IoStatus::Closed) {
            lose();
        }
        return;
    }
    lAction = lEngine.begin(lTelegram.data(), lLength, lLink->replyTimeout());
}

// Does what the exchange engine asks until the exchange ends or (not vBlocking) nothing more
// has come. Blocking, each receive waits for the rest of the wait's time.
void LinkPort::advance(bool vBlocking) {
    while (lAction != Comm::ExchangeEngine::Action::Done) {
        switch (lAction) {
        case Comm::ExchangeEngine::Action::Discard:
            lLink->discardPending();
            lAction = lEngine.discarded();
            break;
        case Comm::ExchangeEngine::Action::Send: {
            const Comm::IoStatus lStatus = lLink->send(lEngine.telegram(), lEngine.length());
            if (lStatus == Comm::IoStatus::Closed) {
                lose();
            }
            lAction = lEngine.sent(lStatus);
            break;
        }
        case Comm::ExchangeEngine::Action::Receive: {
            std::chrono::milliseconds lWait(0);
            if (vBlocking) {
                lWait = std::max(
                    std::chrono::ceil<std::chrono::milliseconds>(lEngine.deadline() - Clock::now()),
                    std::chrono::milliseconds(0));
            }
            std::size_t lSize = 0;
            const Comm::IoStatus lStatus =
                lLink->receive(lResult.reply.data(), lResult.reply.size(), lSize, lWait);
            if (lStatus == Comm::IoStatus::Closed) {
                lose();
            }
            if (lStatus == Comm::IoStatus::Timeout && Clock::now() < lEngine.deadline()) {
                if (!vBlocking) {
                    return;
                }
                // Woken before its time: the wait goes on.
                break;
            }
            lAction = lEngine.received(lStatus, lResult.reply.data(), lSize);
            if (lAction == Comm::ExchangeEngine::Action::Done) {
                lResult.replyLength = 0;
                // A reply too short to say its status is no reply a client could use.
                if (lEngine.ending() == Comm::ExchangeEngine::Ending::Answered && lSize >= 3) {
                    lResult.replyLength = lSize;
                }
            }
            break;
        }
        case Comm::ExchangeEngine::Action::Done: break;
        }
    }
}

void LinkPort::lose() {
    std::lock_guard<std::mutex> lLock(lMutex);
    lLost = lLink->errorText();
}

} // namespace Serve
