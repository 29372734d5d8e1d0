// Arbitrary telegrams against a virtual brick in any state. The input is a run of steps, each
// one byte that says what it is, then its bytes:
// - below 0xF0: a telegram of (byte & 0x7F) bytes (so also empty and over-long ones), after
//   the brick's clock moved on by the next byte times 0.5 ms;
// - 0xF0 and up: a change of the world (a device plugged, a button, light, distance, an
//   approaching obstacle, the battery), with two argument bytes.
// Every reply must be a well-formed answer to its request, and requests that want none get
// none.
#include "byte_reader.h"

#include <ostrel/link.h>
#include <ostrel/sim/virtual_brick.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using OstrelFuzz::ByteReader;

void require(bool vCondition) {
    if (!vCondition) {
        std::abort();
    }
}

// The lengths of the replies to the direct commands, 0x02 byte included. The I2C reads answer
// a bad port with 3 bytes only; GET PROPERTY answers a byte, a 4-byte value or, for a label it
// does not know, nothing.
bool isDirectReplyLength(std::uint8_t vOpcode, std::size_t vLength) {
    switch (vOpcode) {
    case 0x06: return vLength == 25;
    case 0x07: return vLength == 16;
    case 0x0B: return vLength == 5;
    case 0x0D: return vLength == 7;
    case 0x0E: return vLength == 4 || vLength == 3;
    case 0x10: return vLength == 20 || vLength == 3;
    case 0x11: return vLength == 23;
    case 0x13:
    case 0x19: return vLength == 64;
    case 0x1B:
    case 0x1D: return vLength == 4;
    case 0x1C:
    case 0x1E: return vLength == 21;
    case 0x20: return vLength == 4 || vLength == 7 || vLength == 3;
    default: return vLength == 3;
    }
}

// The lengths of the replies to the system commands. READ, READ IO MAP and POLL COMMAND
// answer as many bytes as asked for (as far as a reply carries), so they are only checked when
// the telegram holds the count; an opcode the firmware does not know is answered as long as
// the request, plus 2.
bool isSystemReplyLength(const std::vector<std::uint8_t>& vTelegram, std::size_t vLength) {
    const std::size_t lSize = vTelegram.size();
    switch (vTelegram[1]) {
    case 0x80:
    case 0x8C: return vLength == 8;
    case 0x81:
    case 0x84:
    case 0x89:
    case 0x8B:
    case 0x8D:
    case 0x92: return vLength == 4;
    case 0x82:
        return lSize < 5 ||
               vLength == 6 + std::min<std::size_t>(vTelegram[3] | vTelegram[4] << 8, 58);
    case 0x83: return vLength == 6;
    case 0x85: return vLength == 23;
    case 0x86:
    case 0x87: return vLength == 28;
    case 0x88:
    case 0x97: return vLength == 7;
    case 0x90:
    case 0x91: return vLength == 34;
    case 0x94:
        return lSize < 10 ||
               vLength == 9 + std::min<std::size_t>(vTelegram[8] | vTelegram[9] << 8, 55);
    case 0x95: return vLength == 9;
    case 0x98:
    case 0xA0:
    case 0xA4: return vLength == 3;
    case 0x9A: return vLength == 10;
    case 0x9B: return vLength == 33;
    case 0xA1: return vLength == 5;
    case 0xA2: return lSize < 4 || vLength == (vTelegram[3] <= 59 ? 5u + vTelegram[3] : 5u);
    default: return vLength == std::min<std::size_t>(lSize + 2, 64);
    }
}

void sendTelegram(Sim::VirtualBrick& vBrick, Sim::ManualClock& vClock, ByteReader& vInput,
                  std::size_t vLength) {
    vClock.pass(std::chrono::microseconds(500) * vInput.takeByte());
    // Exactly as long as the telegram, so that reading past it is caught.
    const std::vector<std::uint8_t> lTelegram = vInput.takeBytes(vLength);
    std::vector<std::uint8_t> lReply(Comm::kMaxTelegramSize);
    const std::size_t lSize =
        vBrick.handleTelegram(lTelegram.data(), lTelegram.size(), lReply.data());
    require(lSize <= Comm::kMaxTelegramSize);
    if (lSize == 0) {
        return;
    }
    require(lSize >= 3 && lReply[0] == 0x02);
    // Like the firmware, the brick takes bytes a short telegram lacks from the longer one
    // before it, so only the bytes that came can be checked against the reply.
    if (!lTelegram.empty()) {
        // No-reply and unknown types are never answered.
        require(lTelegram[0] == 0x00 || lTelegram[0] == 0x01);
    }
    if (lTelegram.size() >= 2) {
        require(lReply[1] == lTelegram[1]);
        if (lTelegram[0] == 0x00) {
            require(isDirectReplyLength(lTelegram[1], lSize));
        } else {
            require(isSystemReplyLength(lTelegram, lSize));
        }
    }
}

void changeWorld(Sim::VirtualBrick& vBrick, std::uint8_t vKind, ByteReader& vInput) {
    const int lPort = vInput.takeByte() % 5; // one past the last port, to be refused
    const std::uint8_t lValue = vInput.takeByte();
    switch (vKind & 0x07) {
    case 0: vBrick.plug(lPort, static_cast<Sim::Device>(lValue % 6)); break;
    case 1: vBrick.setPressed(lPort, (lValue & 1) != 0); break;
    case 2: vBrick.setLight(lPort, lValue % 101, (lValue * 7) % 101); break;
    case 3: vBrick.setSound(lPort, lValue % 101); break;
    case 4: vBrick.setColor(lPort, 1 + lValue % 6, lValue % 101); break;
    case 5: vBrick.setDistance(lPort, lValue); break;
    case 6: vBrick.setApproach(lPort, lValue % 3, (lValue % 16) - 4); break;
    default: vBrick.setBatteryMillivolts(lValue * 40); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* vData, std::size_t vSize) {
    auto lClock = std::make_shared<Sim::ManualClock>();
    Sim::VirtualBrick lBrick(lClock);
    ByteReader lInput(vData, vSize);
    while (lInput.remaining() > 0) {
        const std::uint8_t lStep = lInput.takeByte();
        if (lStep >= 0xF0) {
            changeWorld(lBrick, lStep, lInput);
        } else {
            sendTelegram(lBrick, *lClock, lInput, lStep & 0x7Fu);
        }
    }
    return 0;
}
