#include "protocol/i2c_transaction.h"

#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include "protocol/bytes.h"
#include "protocol/telegram_layouts.h"

#include <array>
#include <cstring>
#include <optional>

namespace Ostrel::I2c {
namespace {

constexpr std::uint8_t kIdle = 0x00;
using Comm::BrickStatus::kPending;
// LSWRITE on a port with a transfer still running, or any request while the port is not (yet)
// set up for I2C: its input type is not a low-speed one or its valid flag is still clear.
constexpr std::uint8_t kNotReady = Comm::BrickStatus::kChannelBusy;

static_assert(kMaxTransfer == Layout::LsWrite::kMaxTransfer, "one transfer's most bytes");

// A byte on the bus at about 10 kbit/s, with its acknowledge and the low-speed module's turns
// between bytes: a register write plus a one-byte read takes 5-8 ms on a brick. Asking sooner
// only hears "pending", one more exchange for every millisecond asked too early.
constexpr std::chrono::microseconds kByteTime{1500};
// The brick handles one telegram per 1 ms cycle, so asking it more often only costs exchanges
// (and on a manual clock this is what lets time pass between the poll's requests).
constexpr std::chrono::microseconds kPace{1000};

// The status byte of a reply that answers the request whole; none when the request got no
// reply, the reply echoes another opcode, or the transport took it for broken. A reply the
// transport left untouched keeps its 0x01 fill, which echoes none of the LS opcodes.
template <std::size_t N>
std::optional<std::uint8_t> ask(Comm::SerialCommunication& vCommunication,
                                const std::uint8_t* vBody, std::size_t vLength,
                                std::array<std::uint8_t, N>& vReply) {
    vReply = Bytes::preparedReply<N>();
    vCommunication.sendDirectCommand(1, vBody, static_cast<std::int32_t>(vLength), vReply.data(),
                                     static_cast<std::int32_t>(N));
    const Comm::Outcome& lOutcome = vCommunication.lastOutcome();
    const std::uint8_t lStatus = Layout::Reply::kStatus.get(vReply.data());
    const bool lWhole = lOutcome.ok() || (lOutcome.code == Comm::OutcomeCode::BrickStatus &&
                                          lOutcome.brickStatus == lStatus);
    if (Layout::Reply::kOpcode.get(vReply.data()) != vBody[0] || !lWhole) {
        return std::nullopt;
    }
    return lStatus;
}

// LSREAD hands over every byte waiting, oldest first: the transfer's own are the last ones.
bool readNewest(Comm::SerialCommunication& vCommunication, int vPort, std::uint8_t* vRead,
                std::size_t vReadLength) {
    const std::array<std::uint8_t, 2> lBody{Op::kLsRead, Bytes::low8(vPort)};
    std::array<std::uint8_t, Op::kLsReadReply> lReply{};
    const auto lStatus = ask(vCommunication, lBody.data(), lBody.size(), lReply);
    if (!lStatus || *lStatus != kIdle) {
        return false;
    }
    const std::size_t lCount = Layout::LsRead::kCount.get(lReply.data());
    if (lCount < vReadLength || lCount > kMaxTransfer) {
        return false;
    }
    std::memcpy(vRead, &lReply[Layout::LsRead::kData + lCount - vReadLength], vReadLength);
    return true;
}

// Lets the brick's time run on to `vAt`; false when the transaction's time is up by then.
bool waitUntil(Comm::SerialCommunication& vCommunication, std::chrono::microseconds vAt,
               std::chrono::microseconds vGiveUpAt) {
    const auto lNow = vCommunication.brickTime();
    if (lNow >= vGiveUpAt || vAt >= vGiveUpAt) {
        return false;
    }
    if (vAt > lNow && !vCommunication.letTimePass(vAt - lNow)) {
        vCommunication.recordCancelled();
        return false;
    }
    return true;
}

} // namespace

bool transact(Comm::SerialCommunication& vCommunication, int vPort, const std::uint8_t* vWrite,
              std::size_t vWriteLength, std::uint8_t* vRead, std::size_t vReadLength) {
    if (vWrite == nullptr || vWriteLength == 0 || vWriteLength > kMaxTransfer ||
        vReadLength > kMaxTransfer || (vReadLength > 0 && vRead == nullptr)) {
        return false;
    }
    namespace Write = Layout::LsWrite;
    std::array<std::uint8_t, Write::kData + kMaxTransfer> lWriteBody{Op::kLsWrite};
    Write::kPort.put(lWriteBody.data(), vPort);
    Write::kWriteLength.put(lWriteBody.data(), static_cast<std::int64_t>(vWriteLength));
    Write::kReadLength.put(lWriteBody.data(), static_cast<std::int64_t>(vReadLength));
    std::memcpy(&lWriteBody[Write::kData], vWrite, vWriteLength);
    const std::size_t lWriteBodyLength = Write::kData + vWriteLength;
    const std::array<std::uint8_t, 2> lStatusBody{Op::kLsGetStatus, Bytes::low8(vPort)};
    std::array<std::uint8_t, Op::kLsWriteReply> lWriteReply{};
    std::array<std::uint8_t, Op::kLsGetStatusReply> lStatusReply{};
    // On the bus: the address and the bytes written, then for a read the address once more
    // and the bytes read. Asking about the transfer before then would only hear "pending".
    const auto lBusTime =
        kByteTime * static_cast<long>(vWriteLength + (vReadLength > 0 ? 1 + vReadLength : 0));

    // Another thread's transaction on the same port would take our bytes, or we its.
    const auto lHeld = vCommunication.lockExchanges();
    const auto lGiveUpAt = vCommunication.brickTime() + kGiveUpAfter;
    auto lNextAt = vCommunication.brickTime();
    bool lWriteNext = true;
    // Our LSWRITE was accepted and its transfer has not been lost since: only then are the
    // bytes waiting on the port ours (among older ones, perhaps).
    bool lStarted = false;
    for (;;) {
        if (!waitUntil(vCommunication, lNextAt, lGiveUpAt)) {
            return false;
        }
        const auto lAskedAt = vCommunication.brickTime();
        if (lWriteNext) {
            const auto lStatus =
                ask(vCommunication, lWriteBody.data(), lWriteBodyLength, lWriteReply);
            if (!lStatus || (*lStatus != kIdle && *lStatus != kNotReady)) {
                return false;
            }
            lStarted = *lStatus == kIdle;
            lNextAt = lAskedAt + (lStarted ? lBusTime : kPace);
            lWriteNext = false;
            continue;
        }
        const auto lStatus =
            ask(vCommunication, lStatusBody.data(), lStatusBody.size(), lStatusReply);
        if (!lStatus) {
            return false;
        }
        lNextAt = lAskedAt + kPace;
        if (*lStatus == kPending) {
            // Still on the bus. Writing again now would be refused, or, should the transfer end
            // in between, start a second one whose byte a later reading would take for new.
            continue;
        }
        if (*lStatus == kNotReady) {
            // Not set up for I2C (yet): whatever transfer the port had is gone.
            lStarted = false;
            continue;
        }
        if (*lStatus != kIdle && lStarted) {
            return false; // a bus error: the device did not answer its address
        }
        if (*lStatus != kIdle) {
            // An earlier transfer's error, which the port tells of until the next one starts:
            // ours was refused while the port settled, and the port is free now.
            lWriteNext = true;
            continue;
        }
        const bool lBytesWaiting = Layout::LsGetStatus::kBytesReady.get(lStatusReply.data()) > 0;
        if (!lStarted || (vReadLength > 0 && !lBytesWaiting)) {
            lWriteNext = true; // refused earlier, or never started: the port is free now
            continue;
        }
        return vReadLength == 0 || readNewest(vCommunication, vPort, vRead, vReadLength);
    }
}

} // namespace Ostrel::I2c
