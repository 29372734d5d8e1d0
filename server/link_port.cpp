#include "link_port.h"

#include "system_io.h"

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
        if (lStage != Stage::Ended) {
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
    if (lOnLoop && lStage != Stage::Ended) {
        return lDeadline;
    }
    return std::nullopt;
}

int LinkPort::readyFd() const {
    if (lOnLoop) {
        return lStage != Stage::Ended ? lLink->readyDescriptor() : -1;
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
    lStage = Stage::Ended;
    const bool lWantsReply = wantsReply(lTelegram.data(), lLength);
    // Nothing goes out, so nothing is owed.
    if (refuseOversized(lTelegram.data(), lLength, lMaxTelegramSize, lResult)) {
        return;
    }
    if (!lWantsReply) {
        if (lLink->send(lTelegram.data(), lLength) == Comm::IoStatus::Closed) {
            lose();
        }
        return;
    }
    if (lOwed.full()) {
        lStage = Stage::Room;
        lAwaited = -1;
        lDeadline = Clock::now() + lLink->replyTimeout();
        return;
    }
    sendRequestOrProbe();
}

// Before a request whose answer could not be told from a reply still owed to an earlier
// client, a probe goes first; its reply comes after every owed one.
void LinkPort::sendRequestOrProbe() {
    if (lOwed.owes(lTelegram[1])) {
        const auto lProbe = lOwed.probe(lTelegram[1]);
        sendAwaited(lProbe.data(), lProbe.size(), Stage::Probe);
    } else {
        sendAwaited(lTelegram.data(), lLength, Stage::Answer);
    }
}

void LinkPort::sendAwaited(const std::uint8_t* vTelegram, std::size_t vLength, Stage vStage) {
    lStage = Stage::Ended;
    const Comm::IoStatus lStatus = lLink->send(vTelegram, vLength);
    if (lStatus == Comm::IoStatus::Closed) {
        return lose();
    }
    if (lStatus != Comm::IoStatus::Ok) {
        return;
    }
    lStage = vStage;
    lAwaited = vTelegram[1];
    lDeadline = Clock::now() + lLink->replyTimeout();
}

// Takes what the link has for the exchange, dropping the replies owed to requests that timed
// out, until the exchange ends or (not vBlocking) nothing more has come. Blocking, each receive
// waits for the rest of the stage's time.
void LinkPort::advance(bool vBlocking) {
    while (lStage != Stage::Ended) {
        std::chrono::milliseconds lWait(0);
        if (vBlocking) {
            lWait = std::max(std::chrono::ceil<std::chrono::milliseconds>(lDeadline - Clock::now()),
                             std::chrono::milliseconds(0));
        }
        std::size_t lSize = 0;
        const Comm::IoStatus lStatus =
            lLink->receive(lResult.reply.data(), lResult.reply.size(), lSize, lWait);
        if (lStatus == Comm::IoStatus::Closed) {
            lose();
            return endUnanswered();
        }
        if (lStatus == Comm::IoStatus::Ok) {
            const auto lSorted = lOwed.sort(lResult.reply.data(), lSize, lAwaited);
            if (lSorted == Comm::OwedReplies::Sorted::Answer && lStage == Stage::Answer) {
                lStage = Stage::Ended;
                lResult.replyLength = lSize >= 3 ? lSize : 0;
                return;
            }
            if ((lSorted == Comm::OwedReplies::Sorted::Answer && lStage == Stage::Probe) ||
                (lStage == Stage::Room && !lOwed.full())) {
                sendRequestOrProbe();
                continue;
            }
        } else if (lStatus != Comm::IoStatus::Timeout) {
            return endUnanswered();
        }
        if (Clock::now() >= lDeadline) {
            return endUnanswered();
        }
        if (lStatus == Comm::IoStatus::Timeout && !vBlocking) {
            return;
        }
    }
}

// The client gets no reply rather than another's; whatever comes later for what was sent is
// owed, never another client's answer.
void LinkPort::endUnanswered() {
    if (lStage == Stage::Probe || lStage == Stage::Answer) {
        lOwed.owe(static_cast<std::uint8_t>(lAwaited));
    }
    lStage = Stage::Ended;
    lResult.replyLength = 0;
}

void LinkPort::lose() {
    std::lock_guard<std::mutex> lLock(lMutex);
    lLost = lLink->errorText();
}

} // namespace Serve
