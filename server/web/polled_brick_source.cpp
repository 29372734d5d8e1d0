#include "polled_brick_source.h"

#include "protocol/bytes.h"
#include "protocol/cp1252.h"
#include "protocol/opcodes.h"

#include <initializer_list>

namespace Web {
namespace {

namespace Op = Ostrel::Op;
using Ostrel::Bytes::s16;
using Ostrel::Bytes::s32;
using Ostrel::Bytes::u16;

// Replies as the transport hands them over: from the echoed opcode on.
bool ask(Comm::SerialCommunication& vLink, std::initializer_list<std::uint8_t> vRequest,
         std::uint8_t* vReply, int vReplyLength) {
    vLink.sendDirectCommand(1, vRequest.begin(), static_cast<std::int32_t>(vRequest.size()), vReply,
                            vReplyLength);
    return vLink.lastOutcome().ok();
}

} // namespace

LinkTurn ownLink(std::shared_ptr<Comm::SerialCommunication> vCommunication) {
    return [vCommunication](const std::function<void(Comm::SerialCommunication&)>& vWork) {
        if (!vCommunication || !vCommunication->isOpen()) {
            return false;
        }
        vWork(*vCommunication);
        return true;
    };
}

PolledBrickSource::PolledBrickSource(LinkTurn vTurn, std::string vLinkName,
                                     std::chrono::milliseconds vInterval)
    : lTurn(std::move(vTurn)), lLinkName(std::move(vLinkName)), lInterval(vInterval) {}

BrickView PolledBrickSource::read() {
    BrickView lView;
    lView.link = lLinkName;
    bool lRead = false;
    const bool lGranted =
        lTurn([&](Comm::SerialCommunication& vLink) { lRead = readInto(vLink, lView); });
    if (!lGranted) {
        lView.reachable = false;
        lView.problem = "the link is closed";
    } else if (lRead) {
        updateSpeeds(lView);
    }
    if (!lView.reachable) {
        lHaveLast = false;
    }
    return lView;
}

bool PolledBrickSource::readInto(Comm::SerialCommunication& vLink, BrickView& vView) {
    const auto lFailed = [&] {
        vView.reachable = false;
        vView.problem = vLink.lastOutcome().message;
        return false;
    };
    if (lName.empty()) {
        char lName255[255] = {};
        vLink.getName(lName255);
        if (!vLink.lastOutcome().ok()) {
            return lFailed();
        }
        lName = Ostrel::cp1252ToUtf8(lName255);
    }
    vView.name = lName;
    std::uint8_t lReply[Comm::kMaxTelegramSize] = {};
    if (!ask(vLink, {Op::kGetBatteryLevel}, lReply, Op::kGetBatteryLevelReply)) {
        return lFailed();
    }
    vView.batteryMillivolts = static_cast<int>(u16(lReply + 2));
    for (std::size_t lPort = 0; lPort < vView.motors.size(); ++lPort) {
        if (!ask(vLink, {Op::kGetOutputState, static_cast<std::uint8_t>(lPort)}, lReply,
                 Op::kGetOutputStateReply)) {
            return lFailed();
        }
        MotorView& lMotor = vView.motors[lPort];
        lMotor.power = static_cast<std::int8_t>(lReply[3]);
        lMotor.runState = lReply[7];
        lMotor.tachoCount = s32(lReply + 12);
        lMotor.blockTachoCount = s32(lReply + 16);
        lMotor.rotationCount = s32(lReply + 20);
    }
    for (std::size_t lPort = 0; lPort < vView.inputs.size(); ++lPort) {
        if (!ask(vLink, {Op::kGetInputValues, static_cast<std::uint8_t>(lPort)}, lReply,
                 Op::kGetInputValuesReply)) {
            return lFailed();
        }
        InputView& lInput = vView.inputs[lPort];
        lInput.valid = lReply[3] != 0;
        lInput.type = lReply[5];
        lInput.mode = lReply[6];
        lInput.raw = static_cast<std::uint16_t>(u16(lReply + 7));
        lInput.normalized = static_cast<std::uint16_t>(u16(lReply + 9));
        lInput.scaled = static_cast<std::int16_t>(s16(lReply + 11));
    }
    return true;
}

void PolledBrickSource::updateSpeeds(BrickView& vView) {
    const auto lNow = std::chrono::steady_clock::now();
    const double lSeconds = std::chrono::duration<double>(lNow - lLastReadAt).count();
    for (std::size_t lPort = 0; lPort < vView.motors.size(); ++lPort) {
        MotorView& lMotor = vView.motors[lPort];
        if (lHaveLast && lSeconds > 0) {
            lMotor.speed = (lMotor.tachoCount - lLastTacho[lPort]) / lSeconds;
        }
        lLastTacho[lPort] = lMotor.tachoCount;
    }
    lLastReadAt = lNow;
    lHaveLast = true;
}

} // namespace Web
