// Arbitrary telegrams arriving on an unframed link while the transport waits for replies: a run
// of requests of every kind, each followed by whatever bytes the input holds. Besides memory
// faults, a reply taken for a request it does not answer, a failure reported as success and a
// failed exchange that still writes into the caller's buffer all stop the fuzzer.
#include "fed_link.h"

#include <ostrel/serial_communication.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t kUntouched = 0xA5;

void require(bool vCondition) {
    if (!vCondition) {
        std::abort();
    }
}

bool failedWithoutReply(const Comm::Outcome& vOutcome) {
    return !vOutcome.ok() && vOutcome.code != Comm::OutcomeCode::BrickStatus;
}

void checkOutcome(const Comm::Outcome& vOutcome) {
    require(vOutcome.ok() == vOutcome.message.empty());
    // 0x20 (an I2C transfer pending) is the one non-zero status that is no failure.
    const bool lFailingStatus = vOutcome.brickStatus != 0x00 && vOutcome.brickStatus != 0x20;
    require((vOutcome.code == Comm::OutcomeCode::BrickStatus) == lFailingStatus);
}

void sendCommand(Comm::SerialCommunication& vCommunication, OstrelFuzz::ByteReader& vInput,
                 bool vSystem) {
    const bool lWantsReply = (vInput.takeByte() & 1) != 0;
    // One past each bound, so that refused requests come too.
    const int lBodyLength = vInput.takeBelow(65);
    std::array<std::uint8_t, 64> lBody{};
    const auto lBodyBytes = vInput.takeBytes(static_cast<std::size_t>(lBodyLength));
    std::copy(lBodyBytes.begin(), lBodyBytes.end(), lBody.begin());
    const int lReplyLength = vInput.takeBelow(72) - 1;
    // Sized exactly, so that a write past the caller's length is a heap overflow.
    std::vector<std::uint8_t> lReply(static_cast<std::size_t>(std::max(lReplyLength, 0)),
                                     kUntouched);
    std::uint8_t* lReplyData = lReply.empty() ? nullptr : lReply.data();

    bool lConfirmed = false;
    if (vSystem) {
        lConfirmed = vCommunication.sendSystemCommand(lWantsReply ? 1 : 0, lBody.data(),
                                                      lBodyLength, lReplyData, lReplyLength);
    } else {
        vCommunication.sendDirectCommand(lWantsReply ? 1 : 0, lBody.data(), lBodyLength, lReplyData,
                                         lReplyLength);
    }
    const Comm::Outcome& lOutcome = vCommunication.lastOutcome();
    checkOutcome(lOutcome);
    if (vSystem) {
        require(lConfirmed == lOutcome.ok());
    }
    const bool lUntouched = std::all_of(lReply.begin(), lReply.end(),
                                        [](std::uint8_t vByte) { return vByte == kUntouched; });
    if (failedWithoutReply(lOutcome) || !lWantsReply) {
        require(lUntouched);
    } else if (!lReply.empty()) {
        require(lReply[0] == lBody[0]); // the reply echoes this request's opcode
    }
}

void getName(Comm::SerialCommunication& vCommunication) {
    std::array<char, 255> lName;
    lName.fill('\x5A');
    vCommunication.getName(lName.data());
    checkOutcome(vCommunication.lastOutcome());
    if (vCommunication.lastOutcome().ok()) {
        require(::strnlen(lName.data(), lName.size()) <= 15);
    } else {
        require(std::all_of(lName.begin(), lName.end(), [](char vChar) { return vChar == 0x5A; }));
    }
}

void setName(Comm::SerialCommunication& vCommunication, OstrelFuzz::ByteReader& vInput) {
    const auto lBytes = vInput.takeBytes(static_cast<std::size_t>(vInput.takeBelow(24)));
    const std::string lName(lBytes.begin(), lBytes.end());
    vCommunication.setName(lName.c_str());
    checkOutcome(vCommunication.lastOutcome());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* vData, std::size_t vSize) {
    OstrelFuzz::ByteReader lInput(vData, vSize);
    Comm::SerialCommunication lCommunication;
    lCommunication.openLink(std::make_unique<OstrelFuzz::FedLink>(lInput));
    while (lInput.remaining() > 0) {
        switch (lInput.takeBelow(4)) {
        case 0: sendCommand(lCommunication, lInput, false); break;
        case 1: sendCommand(lCommunication, lInput, true); break;
        case 2: getName(lCommunication); break;
        default: setName(lCommunication, lInput); break;
        }
    }
    return 0;
}
