#include "link_port.h"

#include "system_io.h"

#include <ostrel/outcome.h>

#include <algorithm>
#include <cstring>

namespace Serve {
namespace {

bool wantsReply(const std::uint8_t* vTelegram, std::size_t vLength) {
    return vLength >= 2 && (vTelegram[0] == 0x00 || vTelegram[0] == 0x01);
}

} // namespace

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
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lLength = std::min(vLength, lTelegram.size());
        std::memcpy(lTelegram.data(), vTelegram, lLength);
        lQueued = true;
    }
    lWake.notify_one();
}

bool LinkPort::take(Clock::time_point, ExchangeResult& vResult) {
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
    // Every ended exchange sends one wake-up byte, right after the lock is let go.
    // Read only while one is due: asked right after begin(), as every port is, the pair is empty
    // and a read would only say "try again". A byte that comes after its read (the port's
    // thread was between the lock and the write) wakes the loop, which takes it here next time.
    // Never more than are due: a byte of an exchange that ended after the check above must stay
    // to wake the loop for it.
    if (lBytesDue > 0) {
        std::uint8_t lScratch[16];
        const long lRead =
            readSome(lReadyRead.get(), false, lScratch, std::min(lBytesDue, sizeof lScratch));
        if (lRead > 0) {
            lBytesDue -= std::min(lBytesDue, static_cast<std::size_t>(lRead));
        }
    }
    return lTaken;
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
        ExchangeResult lOutcome;
        lLock.unlock();
        exchange(lOutcome);
        lLock.lock();
        lResult = lOutcome;
        lEnded = true;
        // Sent after the lock is let go: the loop wakes on this byte and takes the lock at
        // once, and finding it still held would put the loop to sleep a second time.
        lLock.unlock();
        sendWake(lReadyWrite.get());
        lLock.lock();
    }
}

// Runs on the port's thread; lTelegram is not touched by the loop until the exchange ends.
void LinkPort::exchange(ExchangeResult& vResult) {
    const bool lWantsReply = wantsReply(lTelegram.data(), lLength);
    if (lLength > lMaxTelegramSize) {
        // Cutting it would hand the brick another command; silence would cost the client a
        // time-out and leave it unsure whether the brick acted. Nothing goes out, so nothing
        // is owed.
        if (lWantsReply) {
            vResult.reply[0] = 0x02;
            vResult.reply[1] = lTelegram[1];
            vResult.reply[2] = Comm::BrickStatus::kBadPacket;
            vResult.replyLength = 3;
        }
        return;
    }
    if (lWantsReply && !settleDebts(lTelegram[1], vResult)) {
        return;
    }
    const Comm::IoStatus lStatus = lLink->send(lTelegram.data(), lLength);
    if (lStatus == Comm::IoStatus::Closed) {
        return lose();
    }
    if (lStatus != Comm::IoStatus::Ok || !lWantsReply) {
        return;
    }
    std::size_t lSize = 0;
    if (await(lTelegram[1], vResult.reply, lSize) && lSize >= 3) {
        vResult.replyLength = lSize;
    }
}

// Before a request whose answer could not be told from a reply still owed to an earlier
// client, a probe goes first; its reply comes after every owed one. Without it the request is
// not sent: the client gets no reply rather than another's.
bool LinkPort::settleDebts(std::uint8_t vOpcode, ExchangeResult& vScratch) {
    std::size_t lSize = 0;
    if (lOwed.full()) {
        await(-1, vScratch.reply, lSize);
        if (lOwed.full()) {
            return false;
        }
    }
    if (!lOwed.owes(vOpcode)) {
        return true;
    }
    const auto lProbe = lOwed.probe(vOpcode);
    const Comm::IoStatus lStatus = lLink->send(lProbe.data(), lProbe.size());
    if (lStatus == Comm::IoStatus::Closed) {
        lose();
    }
    return lStatus == Comm::IoStatus::Ok && await(lProbe[1], vScratch.reply, lSize);
}

// Waits for the answer to the request with opcode vAwaited (-1: for owed replies only, until
// the ledger has room), dropping the replies owed to requests that timed out.
bool LinkPort::await(int vAwaited, std::array<std::uint8_t, Comm::kMaxTelegramSize>& vReply,
                     std::size_t& vSize) {
    const auto lDeadline = Clock::now() + lLink->replyTimeout();
    for (;;) {
        const auto lLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(lDeadline - Clock::now());
        const Comm::IoStatus lStatus = lLink->receive(
            vReply.data(), vReply.size(), vSize, std::max(lLeft, std::chrono::milliseconds(0)));
        if (lStatus == Comm::IoStatus::Closed) {
            lose();
            return false;
        }
        if (lStatus == Comm::IoStatus::Ok) {
            const auto lSorted = lOwed.sort(vReply.data(), vSize, vAwaited);
            if (lSorted == Comm::OwedReplies::Sorted::Answer) {
                return true;
            }
            if (vAwaited < 0 && !lOwed.full()) {
                return false;
            }
        }
        if (lStatus != Comm::IoStatus::Ok || Clock::now() >= lDeadline) {
            // Whatever comes later for this request is owed, never another client's answer.
            if (vAwaited >= 0) {
                lOwed.owe(static_cast<std::uint8_t>(vAwaited));
            }
            return false;
        }
    }
}

void LinkPort::lose() {
    std::lock_guard<std::mutex> lLock(lMutex);
    lLost = lLink->errorText();
}

} // namespace Serve
