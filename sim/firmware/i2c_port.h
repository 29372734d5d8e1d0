#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace Sim {

/// The low-speed (I2C) side of one input port: idle, busy with one transfer, or failed after
/// one; and the received bytes not read yet.
class I2cPort {
public:
    /// Bytes one LSREAD can carry.
    static constexpr std::size_t kMaxData = 16;

    /// Starts a transfer (`vWrite`: address byte first) unless one is running; returns the
    /// LSWRITE status: 0x00 accepted, 0xE0 busy.
    std::uint8_t start(std::vector<std::uint8_t> vWrite, std::size_t vReadLength,
                       std::chrono::microseconds vNow);
    /// Whether a running transfer has had its time on the bus by `vNow`.
    bool isDue(std::chrono::microseconds vNow) const;
    std::chrono::microseconds doneAt() const { return lDoneAt; }
    const std::vector<std::uint8_t>& pendingWrite() const { return lWrite; }
    std::size_t pendingReadLength() const { return lReadLength; }
    /// Ends the running transfer with the bytes read; nullopt when no device answered (at once).
    void finish(std::optional<std::vector<std::uint8_t>> vRead);
    /// No device acknowledged the running transfer: it is tried again, as long again on the
    /// bus, up to 3 times, and then ends failed.
    void fail();

    /// LSGETSTATUS's status byte for a port configured for I2C: 0x00, 0x20 or 0xDD.
    std::uint8_t status() const;
    /// LSGETSTATUS's count of bytes ready.
    std::uint8_t bytesReady() const;
    /// LSREAD: every byte waiting, which are then gone.
    std::vector<std::uint8_t> takeReceived();
    /// Drops everything, as a new input type does.
    void reset();

private:
    enum class State { Idle, Busy, Failed };

    State lState = State::Idle;
    std::chrono::microseconds lDoneAt{0};
    std::chrono::microseconds lDuration{0};
    int lRetriesLeft = 0;
    std::vector<std::uint8_t> lWrite;
    std::size_t lReadLength = 0;
    std::vector<std::uint8_t> lReceived;
};

} // namespace Sim
