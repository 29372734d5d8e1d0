#include "polled_brick_source.h"

#include "protocol/bytes.h"
#include "protocol/cp1252.h"
#include "protocol/opcodes.h"

#include <ostrel/screen.h>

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

// A screenshot takes 15 exchanges. Four a second over USB (some 21 ms each) leave the clients
// relayed for over 90 % of the link; over Bluetooth (or a serial device bound to it), at some
// 60 ms an exchange, once a second is all the link can spare.
std::chrono::milliseconds screenIntervalFor(const std::string& vLinkName) {
    const bool lSlow = vLinkName.rfind("bt:", 0) == 0 || vLinkName.rfind("serial:", 0) == 0;
    return std::chrono::milliseconds(lSlow ? 1000 : 250);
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
    : lTurn(std::move(vTurn)), lLinkName(std::move(vLinkName)), lInterval(vInterval),
      lScreenInterval(screenIntervalFor(lLinkName)) {}

BrickView PolledBrickSource::read() {
    const auto lNow = std::chrono::steady_clock::now();
    const bool lFull = !lHaveView || lNow - lFullReadAt >= lInterval;
    BrickView lFresh;
    lFresh.link = lLinkName;
    bool lRead = false;
    std::unique_lock<std::mutex> lLinkLock(lLinkMutex);
    const bool lGranted = lTurn([&](Comm::SerialCommunication& vLink) {
        if (lFull) {
            lRead = readInto(vLink, lFresh);
        } else {
            lFresh = lView;
            lRead = true;
        }
        lRead = lRead && readScreen(vLink, lFresh);
    });
    lLinkLock.unlock();
    if (!lGranted) {
        lFresh.reachable = false;
        lFresh.problem = "the link is closed";
    } else if (lRead && lFull) {
        updateSpeeds(lFresh);
        lFullReadAt = lNow;
    }
    lHaveView = lRead;
    if (!lFresh.reachable) {
        lHaveLast = false;
    }
    lView = lFresh;
    return lFresh;
}

bool PolledBrickSource::readScreen(Comm::SerialCommunication& vLink, BrickView& vView) {
    // The Screen shares the link for this one read and never keeps it.
    const std::shared_ptr<Comm::SerialCommunication> lBorrowed(
        std::shared_ptr<Comm::SerialCommunication>(), &vLink);
    const auto lShot = Ostrel::Screen(lBorrowed).read();
    if (!lShot) {
        vView.screen.clear();
        vView.reachable = false;
        vView.problem = vLink.lastOutcome().message;
        return false;
    }
    vView.screen.assign(lShot->pages().begin(), lShot->pages().end());
    return true;
}

std::string PolledBrickSource::pressButton(const std::string& vButton) {
    const auto lButton = Ostrel::brickButtonNamed(vButton);
    if (!lButton) {
        return "unknown button '" + vButton + "' (left, right, enter or exit)";
    }
    std::string lWhy;
    std::lock_guard<std::mutex> lLinkLock(lLinkMutex);
    const bool lGranted = lTurn([&](Comm::SerialCommunication& vLink) {
        const std::shared_ptr<Comm::SerialCommunication> lBorrowed(
            std::shared_ptr<Comm::SerialCommunication>(), &vLink);
        if (!Ostrel::Screen(lBorrowed).press(*lButton)) {
            lWhy = vLink.lastOutcome().message;
        }
    });
    return lGranted ? lWhy : "the link is closed";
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
