/*
 * Plays the brick's side of a link in memory: sending a request builds its whole reply in one
 * buffer, and the next receive copies it out and marks it taken. Only one reply is held, so a new
 * send or a discard drops one not yet received. Brick time is separate and advances only by the
 * durations passed in.
 */
#include "instant_link.h"

#include <algorithm>
#include <cstring>

namespace OstrelBench {
namespace {

// Reply lengths, 0x02 byte included, of the commands the library sends.
std::size_t replyLength(std::uint8_t vType, std::uint8_t vOpcode) {
    if (vType == 0x01) {
        switch (vOpcode) {
        case 0x88: return 7;
        case 0x9B: return 33;
        default: return 3;
        }
    }
    // Only type 0x00 gets here, as send() lets just 0x00 and 0x01 through; request 00 0B yields
    // five bytes, 02 0B 00 00 00.
    switch (vOpcode) {
    case 0x06: return 25;
    case 0x07: return 16;
    case 0x0B: return 5;
    case 0x0D: return 7;
    case 0x0E: return 4;
    case 0x10: return 20;
    case 0x11: return 23;
    case 0x13: return 64;
    default: return 3;
    }
}

} // namespace

Comm::IoStatus InstantLink::send(const std::uint8_t* vTelegram, std::size_t vLength) {
    lReplyLength = 0;
    // Other telegram types, such as 0x80, are accepted but leave nothing to receive.
    if (vLength < 2 || (vTelegram[0] != 0x00 && vTelegram[0] != 0x01)) {
        return Comm::IoStatus::Ok;
    }
    lReplyLength = replyLength(vTelegram[0], vTelegram[1]);
    // Clears what an earlier, perhaps longer, reply left in these bytes.
    std::fill(lReply.begin(), lReply.begin() + static_cast<long>(lReplyLength), 0);
    lReply[0] = 0x02;
    lReply[1] = vTelegram[1];
    if (vTelegram[1] == 0x0E || vTelegram[1] == 0x10) {
        lReply[3] = 1; // LSGETSTATUS: one byte ready; LSREAD: one byte read
    }
    if (vTelegram[1] == 0x10) {
        lReply[4] = 42; // the distance in cm
    }
    return Comm::IoStatus::Ok;
}

Comm::IoStatus InstantLink::receive(std::uint8_t* vBuffer, std::size_t vCapacity,
                                    std::size_t& vLength, std::chrono::milliseconds) {
    // Reports the timeout at once, without waiting; a reply too long for the buffer stays pending.
    if (lReplyLength == 0 || lReplyLength > vCapacity) {
        return Comm::IoStatus::Timeout;
    }
    std::memcpy(vBuffer, lReply.data(), lReplyLength);
    vLength = lReplyLength;
    lReplyLength = 0;
    return Comm::IoStatus::Ok;
}

void InstantLink::discardPending() { lReplyLength = 0; }

std::chrono::milliseconds InstantLink::replyTimeout() const {
    return std::chrono::milliseconds(100);
}

std::string InstantLink::describe() const { return "instant link"; }

std::string InstantLink::errorText() const { return "no reply"; }

std::chrono::microseconds InstantLink::brickTime() const { return lBrickTime; }

void InstantLink::letTimePass(std::chrono::microseconds vDuration) { lBrickTime += vDuration; }

} // namespace OstrelBench
