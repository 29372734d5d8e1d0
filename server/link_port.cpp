#include "link_port.h"

#include "links/errno_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace Serve {
namespace {

constexpr std::uint8_t kBadPacket = 0xBF;

bool wantsReply(const std::uint8_t* vTelegram, std::size_t vLength) {
    return vLength >= 2 && (vTelegram[0] == 0x00 || vTelegram[0] == 0x01);
}

} // namespace

LinkPort::LinkPort(std::unique_ptr<Comm::Link> vLink) : lLink(std::move(vLink)) {
    int lPipe[2];
    if (!lLink) {
        lLost = "no link";
        return;
    }
    lMaxTelegramSize = std::min(lLink->maxTelegramSize(), Comm::kMaxTelegramSize);
    if (::pipe2(lPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        lLost = "cannot create a pipe: " + Comm::errnoText(errno);
        return;
    }
    lReadyRead = UniqueFd(lPipe[0]);
    lReadyWrite = UniqueFd(lPipe[1]);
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
    std::uint8_t lScratch[16];
    while (::read(lReadyRead.get(), lScratch, sizeof lScratch) > 0) {
    }
    std::lock_guard<std::mutex> lLock(lMutex);
    if (!lEnded) {
        return false;
    }
    lEnded = false;
    vResult = lResult;
    return true;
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
        const std::uint8_t lByte = 1;
        [[maybe_unused]] const ssize_t lWritten = ::write(lReadyWrite.get(), &lByte, 1);
    }
}

// Runs on the port's thread; lTelegram is not touched by the loop until the exchange ends.
void LinkPort::exchange(ExchangeResult& vResult) {
    auto lose = [this] {
        std::lock_guard<std::mutex> lLock(lMutex);
        lLost = lLink->errorText();
    };
    if (lLength > lMaxTelegramSize) {
        // Cutting it would hand the brick another command; silence would cost the client a
        // time-out and leave it unsure whether the brick acted.
        if (wantsReply(lTelegram.data(), lLength)) {
            vResult.reply[0] = 0x02;
            vResult.reply[1] = lTelegram[1];
            vResult.reply[2] = kBadPacket;
            vResult.replyLength = 3;
        }
        return;
    }
    Comm::IoStatus lStatus = lLink->send(lTelegram.data(), lLength);
    if (lStatus == Comm::IoStatus::Closed) {
        return lose();
    }
    if (lStatus != Comm::IoStatus::Ok || !wantsReply(lTelegram.data(), lLength)) {
        return;
    }
    const auto lDeadline = Clock::now() + lLink->replyTimeout();
    for (;;) {
        const auto lLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(lDeadline - Clock::now());
        std::size_t lSize = 0;
        lStatus = lLink->receive(vResult.reply.data(), vResult.reply.size(), lSize,
                                 std::max(lLeft, std::chrono::milliseconds(0)));
        if (lStatus == Comm::IoStatus::Closed) {
            return lose();
        }
        if (lStatus != Comm::IoStatus::Ok) {
            // Whatever comes after the time-out belongs to this request, not the next.
            lLink->discardPending();
            return;
        }
        if (lSize >= 3 && vResult.reply[0] == 0x02 && vResult.reply[1] == lTelegram[1]) {
            vResult.replyLength = lSize;
            return;
        }
        if (Clock::now() >= lDeadline) {
            return;
        }
    }
}

} // namespace Serve
