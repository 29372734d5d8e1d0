/*
 * Plays the far end of a link from a shared byte reader: sends are only checked and dropped, while
 * each receive cuts its result from the reader's next bytes. The harness draws its requests from
 * the same reader, so the order of calls decides which bytes become replies. A close is lasting
 * and ends both directions.
 */
#include "fed_link.h"

#include <cstdlib>
#include <cstring>

namespace OstrelFuzz {

FedLink::FedLink(ByteReader& vInput) : lInput(vInput) {}

Comm::IoStatus FedLink::send(const std::uint8_t* vTelegram, std::size_t vLength) {
    if (lClosed) {
        return Comm::IoStatus::Closed;
    }
    // The transport promises whole telegrams of 1 to 64 bytes.
    if (vTelegram == nullptr || vLength == 0 || vLength > Comm::kMaxTelegramSize) {
        std::abort();
    }
    return Comm::IoStatus::Ok;
}

Comm::IoStatus FedLink::receive(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vLength,
                                std::chrono::milliseconds) {
    if (lClosed) {
        return Comm::IoStatus::Closed;
    }
    if (lInput.remaining() == 0) {
        return Comm::IoStatus::Timeout;
    }
    const auto lControl = lInput.takeByte();
    switch (lControl) {
    case 0xFC: return Comm::IoStatus::Timeout;
    case 0xFD: lClosed = true; return Comm::IoStatus::Closed;
    case 0xFE: return Comm::IoStatus::Malformed;
    case 0xFF: return Comm::IoStatus::Error;
    default: break;
    }
    // Lengths up to 127 so that telegrams longer than the link may carry arrive too.
    const std::size_t lLength = lControl & 0x7Fu;
    const std::vector<std::uint8_t> lTelegram = lInput.takeBytes(lLength);
    // The bytes are already taken here, so after a refusal the next receive starts at a fresh
    // control byte.
    if (lTelegram.size() > vCapacity) {
        return Comm::IoStatus::Malformed;
    }
    // An empty telegram, from control byte 0x00 or 0x80, still returns Ok with length 0 and leaves
    // the buffer alone.
    if (!lTelegram.empty()) {
        std::memcpy(vBuffer, lTelegram.data(), lTelegram.size());
    }
    vLength = lTelegram.size();
    return Comm::IoStatus::Ok;
}

void FedLink::discardPending() {}

std::chrono::milliseconds FedLink::replyTimeout() const { return std::chrono::milliseconds(100); }

std::string FedLink::describe() const { return "fuzz input"; }

std::string FedLink::errorText() const { return lClosed ? "closed" : "fuzzed failure"; }

} // namespace OstrelFuzz
