/*
 * Runs request and reply exchanges with a brick over one owned link and keeps the result of the
 * latest operation in lOutcome. Opening by URI drops the old link first, then asks openLinkUri for
 * a new one. Direct and system commands share one path, which adds the type byte, sends, and waits
 * for the reply that echoes the request's opcode. Direct commands return nothing, so their callers
 * must read lastOutcome before another operation replaces it.
 */
#include <ostrel/serial_communication.h>

#include "../link/opcodes.h"
#include "link_opening.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Comm {
namespace {

constexpr char kLinkVariable[] = "OSTREL_LINK";
constexpr std::size_t kNameField = 16; // 15 characters and a NUL
constexpr std::size_t kNameBufferSize = 255;
constexpr std::uint8_t kI2cPending = 0x20;

// OSTREL_LINK, when set, overrides every connect operation's default.
std::string linkUri(const std::string& vDefault) {
    // A variable that is set but empty still counts as an override.
    const char* lOverride = std::getenv(kLinkVariable);
    return lOverride != nullptr ? std::string(lOverride) : vDefault;
}

std::string hexByte(std::uint8_t vByte) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02X", static_cast<unsigned int>(vByte));
    return lText;
}

} // namespace

SerialCommunication::SerialCommunication() = default;

SerialCommunication::~SerialCommunication() = default;

bool SerialCommunication::open() { return openTarget(linkUri("usb://")); }

bool SerialCommunication::openBT() { return openTarget(linkUri("bt://")); }

bool SerialCommunication::openBT(const char* vName) {
    return openTarget(linkUri(std::string("bt://") + (vName != nullptr ? vName : "")));
}

// Uses the URI exactly as given; OSTREL_LINK has no say here.
bool SerialCommunication::openUri(const std::string& vUri) { return openTarget(vUri); }

bool SerialCommunication::openTarget(const std::string& vUri) {
    // Closing first means that a failed open leaves no link at all, not the previous one.
    close();
    LinkOpening lOpening = openLinkUri(vUri);
    if (!lOpening.link) {
        fail(lOpening.code, std::move(lOpening.message));
        return false;
    }
    return openLink(std::move(lOpening.link));
}

bool SerialCommunication::openLink(std::unique_ptr<Link> vLink) {
    // Takes ownership and destroys any link held before. A null link leaves the object closed,
    // with NoLink recorded.
    lLink = std::move(vLink);
    if (!lLink) {
        fail(OutcomeCode::NoLink, "no link was given");
        return false;
    }
    succeed();
    return true;
}

// Also records success, so the message of an earlier failure is gone after closing.
void SerialCommunication::close() {
    lLink.reset();
    succeed();
}

bool SerialCommunication::isOpen() const { return lLink != nullptr; }

void SerialCommunication::sendDirectCommand(std::uint16_t vReply, const std::uint8_t* vBody,
                                            std::int32_t vLength, std::uint8_t* vReplyBuffer,
                                            std::int32_t vReplyLength) {
    // A zero vReply selects the type that gets no answer: the exchange then ends once the send
    // succeeds, and the reply buffer is not touched.
    exchange(vReply != 0 ? Ostrel::Op::kDirectWithReply : Ostrel::Op::kDirectNoReply, vBody,
             vLength, vReplyBuffer, vReplyLength);
}

bool SerialCommunication::sendSystemCommand(std::uint16_t vReply, const std::uint8_t* vBody,
                                            std::int32_t vLength, std::uint8_t* vReplyBuffer,
                                            std::int32_t vReplyLength) {
    return exchange(vReply != 0 ? Ostrel::Op::kSystemWithReply : Ostrel::Op::kSystemNoReply, vBody,
                    vLength, vReplyBuffer, vReplyLength);
}

bool SerialCommunication::exchange(std::uint8_t vType, const std::uint8_t* vBody,
                                   std::int32_t vLength, std::uint8_t* vReplyBuffer,
                                   std::int32_t vReplyLength) {
    if (!lLink) {
        fail(OutcomeCode::NoLink, "no link to a brick is open");
        return false;
    }
    // The body needs at least its opcode, which is matched against the reply below; the extra byte
    // is the telegram type put in front of it.
    if (vBody == nullptr || vLength < 1 ||
        static_cast<std::size_t>(vLength) + 1 > kMaxTelegramSize) {
        fail(OutcomeCode::BadRequest,
             "a request of " + std::to_string(vLength) + " bytes cannot be sent (1 to 63 bytes)");
        return false;
    }
    const std::uint8_t lOpcode = vBody[0];
    std::uint8_t lTelegram[kMaxTelegramSize];
    lTelegram[0] = vType;
    std::memcpy(lTelegram + 1, vBody, static_cast<std::size_t>(vLength));

    // A reply that came after its request timed out must not answer this one.
    lLink->discardPending();
    IoStatus lStatus = lLink->send(lTelegram, static_cast<std::size_t>(vLength) + 1);
    if (lStatus != IoStatus::Ok) {
        fail(lStatus == IoStatus::Closed ? OutcomeCode::LinkLost : OutcomeCode::OpenFailed,
             "cannot send to " + lLink->describe() + ": " + lLink->errorText());
        return false;
    }
    if (vType == Ostrel::Op::kDirectNoReply || vType == Ostrel::Op::kSystemNoReply) {
        succeed();
        return true;
    }

    const auto lWait = timeout();
    // One deadline covers the whole wait, so unrelated telegrams do not extend it: with a 1000 ms
    // timeout and a stray one after 400 ms, the next receive gets at most 600 ms.
    const auto lDeadline = std::chrono::steady_clock::now() + lWait;
    bool lSawStranger = false;
    std::uint8_t lReply[kMaxTelegramSize];
    for (;;) {
        // Held at zero so that receive is not given a negative wait once the deadline has passed.
        const auto lLeft = std::max(std::chrono::milliseconds(0),
                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                        lDeadline - std::chrono::steady_clock::now()));
        std::size_t lSize = 0;
        lStatus = lLink->receive(lReply, sizeof lReply, lSize, lLeft);
        if (lStatus == IoStatus::Timeout) {
            // Tells a brick that answers, but not to this request, from one that stays silent.
            if (lSawStranger) {
                fail(OutcomeCode::MalformedReply,
                     "the brick's replies did not answer request " + hexByte(lOpcode));
            } else {
                fail(OutcomeCode::Timeout,
                     "no reply from the brick within " + std::to_string(lWait.count()) + " ms");
            }
            return false;
        }
        if (lStatus == IoStatus::Closed) {
            fail(OutcomeCode::LinkLost,
                 "lost the link to " + lLink->describe() + ": " + lLink->errorText());
            return false;
        }
        if (lStatus != IoStatus::Ok) {
            fail(OutcomeCode::MalformedReply,
                 "garbled reply from " + lLink->describe() + ": " + lLink->errorText());
            return false;
        }
        if (lSize < 2 || lReply[0] != Ostrel::Op::kReply || lReply[1] != lOpcode) {
            // Not ours: a stray telegram or a reply to an earlier request. Keep waiting.
            lSawStranger = true;
            continue;
        }
        if (vReplyBuffer != nullptr && vReplyLength > 0) {
            // Drops the type byte, so the caller's buffer starts with the echoed opcode and has
            // the status at offset 1. A 5-byte reply into a 3-byte buffer copies min(4, 3) = 3
            // bytes; a short reply leaves the buffer's tail as the caller prepared it. The copy
            // comes before the status check, so a refused request fills the buffer too.
            const std::size_t lCopy = std::min(lSize - 1, static_cast<std::size_t>(vReplyLength));
            std::memcpy(vReplyBuffer, lReply + 1, lCopy);
        }
        // A reply of two bytes carries no status and counts as success.
        const std::uint8_t lBrickStatus = lSize >= 3 ? lReply[2] : 0x00;
        // A pending I2C transfer is news, not an error: the reply's data is still good.
        if (lBrickStatus != 0x00 && lBrickStatus != kI2cPending) {
            fail(OutcomeCode::BrickStatus, "the brick answered " + hexByte(lBrickStatus) + ": " +
                                               describeBrickStatus(lBrickStatus));
            // Must follow fail(), which resets the status to 0.
            lOutcome.brickStatus = lBrickStatus;
            return false;
        }
        succeed();
        // Set after succeed() for the same reason: an Ok outcome can still carry the pending
        // status.
        lOutcome.brickStatus = lBrickStatus;
        return true;
    }
}

void SerialCommunication::getName(char* vName) {
    const std::uint8_t lBody[] = {Ostrel::Op::kGetDeviceInfo};
    std::uint8_t lReply[Ostrel::Op::kGetDeviceInfoReply] = {};
    // On failure vName is left untouched, so the caller has to initialise it.
    if (vName == nullptr || !sendSystemCommand(1, lBody, sizeof lBody, lReply, sizeof lReply)) {
        return;
    }
    // Offsets 2 to 16 hold the name; a 15-character name has no NUL of its own.
    std::size_t lLength = 0;
    // Stops after 15 characters, so the last byte looked at is offset 16 and at most 16 bytes, NUL
    // included, reach vName.
    while (lLength < kNameField - 1 && lReply[2 + lLength] != 0) {
        ++lLength;
    }
    static_assert(kNameField <= kNameBufferSize, "the name must fit the caller's buffer");
    std::memcpy(vName, lReply + 2, lLength);
    vName[lLength] = '\0';
}

bool SerialCommunication::setName(const char* vName) {
    // The zeroed rest pads the name with NULs. A 20-character name is cut to its first 15, and a
    // null pointer sends an empty name.
    std::uint8_t lBody[1 + kNameField] = {Ostrel::Op::kSetBrickName};
    if (vName != nullptr) {
        const std::size_t lLength = ::strnlen(vName, kNameField - 1);
        std::memcpy(lBody + 1, vName, lLength);
    }
    std::uint8_t lReply[Ostrel::Op::kSetBrickNameReply] = {};
    return sendSystemCommand(1, lBody, sizeof lBody, lReply, sizeof lReply);
}

void SerialCommunication::setTimeout(std::chrono::milliseconds vTimeout) { lTimeout = vTimeout; }

// A positive timeout set by the caller wins; zero or a negative value means the open link's own
// default. Without a link the stored value is returned as it is.
std::chrono::milliseconds SerialCommunication::timeout() const {
    if (lTimeout.count() > 0 || !lLink) {
        return lTimeout;
    }
    return lLink->replyTimeout();
}

// The reference shows the live member, so a caller that needs the result later must copy it.
const Outcome& SerialCommunication::lastOutcome() const { return lOutcome; }

// Lets a caller that reads a result differently replace the recorded one, as
// Block::getCurrentProgramName does.
void SerialCommunication::recordOutcome(Outcome vOutcome) { lOutcome = std::move(vOutcome); }

// Clearing brickStatus keeps a refusal by the brick apart from a failure of the link: callers that
// test the status after a failure would otherwise see one left from an earlier request.
void SerialCommunication::fail(OutcomeCode vCode, std::string vMessage) {
    lOutcome.code = vCode;
    lOutcome.brickStatus = 0;
    lOutcome.message = std::move(vMessage);
}

void SerialCommunication::succeed() {
    lOutcome.code = OutcomeCode::Ok;
    lOutcome.brickStatus = 0;
    lOutcome.message.clear();
}

} // namespace Comm
