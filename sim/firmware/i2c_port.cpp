/*
 * Times one port's I2C transfers against a clock the caller passes in, without touching a bus
 * itself. A transfer stays busy from start until the caller, seeing isDue, ends it with finish or
 * reports silence with fail. Received bytes outlive their transfer and gather until takeReceived
 * or reset.
 */
#include "firmware/i2c_port.h"

#include <ostrel/outcome.h>

#include <algorithm>

namespace Sim {
namespace {

constexpr std::uint8_t kStatusIdle = 0x00;
constexpr std::uint8_t kStatusPending = Comm::BrickStatus::kPending;
constexpr std::uint8_t kStatusBusError = Comm::BrickStatus::kBusError;
constexpr std::uint8_t kStatusBusy = Comm::BrickStatus::kChannelBusy;
constexpr std::uint8_t kMaxReported = 15;
constexpr int kRetries = 3;

// About 10 kbit/s: a byte with its acknowledge and the bus turnarounds take ~1.5 ms, so a
// register write plus a one-byte read takes 6 ms.
constexpr std::chrono::microseconds kByteTime{1500};

} // namespace

std::uint8_t I2cPort::start(std::vector<std::uint8_t> vWrite, std::size_t vReadLength,
                            std::chrono::microseconds vNow) {
    if (lState == State::Busy) {
        return kStatusBusy;
    }
    lState = State::Busy;
    // A two-byte write with a one-byte read gives 1 + 2 + 1 = 4 byte times, 6 ms.
    lDuration = kByteTime * static_cast<long>(1 + vWrite.size() + vReadLength);
    lDoneAt = vNow + lDuration;
    lRetriesLeft = kRetries;
    lWrite = std::move(vWrite);
    lReadLength = vReadLength;
    return kStatusIdle;
}

bool I2cPort::isDue(std::chrono::microseconds vNow) const {
    return lState == State::Busy && vNow >= lDoneAt;
}

void I2cPort::finish(std::optional<std::vector<std::uint8_t>> vRead) {
    if (!vRead) {
        lState = State::Failed;
        return;
    }
    lState = State::Idle;
    for (std::uint8_t lByte : *vRead) {
        // Unread bytes count towards the limit: with 10 waiting, 6 of 8 new ones are kept.
        if (lReceived.size() < kMaxData) {
            lReceived.push_back(lByte);
        }
    }
}

void I2cPort::fail() {
    if (lRetriesLeft > 0) {
        --lRetriesLeft;
        // Extends the old due time, so late polling adds no drift; unanswered, a 6 ms transfer
        // fails at 24 ms.
        lDoneAt += lDuration;
        return;
    }
    finish(std::nullopt);
}

std::uint8_t I2cPort::status() const {
    switch (lState) {
    case State::Busy: return kStatusPending;
    case State::Failed: return kStatusBusError;
    case State::Idle: break;
    }
    return kStatusIdle;
}

std::uint8_t I2cPort::bytesReady() const {
    // With 16 bytes waiting this gives 15, yet takeReceived returns all 16.
    return static_cast<std::uint8_t>(std::min<std::size_t>(lReceived.size(), kMaxReported));
}

std::vector<std::uint8_t> I2cPort::takeReceived() {
    std::vector<std::uint8_t> lTaken;
    lTaken.swap(lReceived);
    return lTaken;
}

void I2cPort::reset() { *this = I2cPort(); }

} // namespace Sim
