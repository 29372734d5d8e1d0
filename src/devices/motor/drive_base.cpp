#include <ostrel/block.h>
#include <ostrel/drive_base.h>
#include <ostrel/opcodes.h>

#include "devices/motor/move_watch.h"
#include "devices/motor/output_request.h"
#include "protocol/bytes.h"

#include <algorithm>
#include <array>
#include <string>

namespace Ostrel {
namespace {

constexpr int kOutputCount = 3;
constexpr int kLimit = 100;
constexpr int kSpinRatio = 100;
constexpr int kNoLimit = 0;
constexpr std::uint8_t kResetBlockTachoCount = 0x01;
constexpr std::uint8_t kResetRotationCount = 0x00;

char portLetter(int vPort) { return static_cast<char>('A' + vPort); }

bool isOutputPort(int vPort) { return vPort >= 0 && vPort < kOutputCount; }

// Says why a value is refused, or nothing when it is in -100 to 100.
bool refuseOutOfRange(Comm::SerialCommunication& vCommunication, const char* vWhat, int vValue) {
    if (vValue >= -kLimit && vValue <= kLimit) {
        return false;
    }
    vCommunication.refuse(std::string(vWhat) + " " + std::to_string(vValue) +
                          " is outside -100 to 100");
    return true;
}

} // namespace

std::optional<DriveBase> DriveBase::create(const Block& vBlock, int vLeftPort, int vRightPort) {
    auto lCommunication = vBlock.getCommunication();
    if (!lCommunication) {
        return std::nullopt;
    }
    if (!isOutputPort(vLeftPort) || !isOutputPort(vRightPort)) {
        lCommunication->refuse("a drive base's ports are output ports 0 to 2 (A to C), not " +
                               std::to_string(vLeftPort) + " and " + std::to_string(vRightPort));
        return std::nullopt;
    }
    if (vLeftPort == vRightPort) {
        lCommunication->refuse(std::string("a drive base needs two different ports, not ") +
                               portLetter(vLeftPort) + " twice");
        return std::nullopt;
    }
    return DriveBase(std::move(lCommunication), vLeftPort, vRightPort);
}

DriveBase::DriveBase(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vLeftPort,
                     int vRightPort)
    : lCommunication(std::move(vCommunication)), lLeftPort(vLeftPort), lRightPort(vRightPort),
      lLeadPort(vLeftPort) {
    lLeft.setCommunication(lCommunication);
    lLeft.setPort(vLeftPort);
    lRight.setCommunication(lCommunication);
    lRight.setPort(vRightPort);
}

int DriveBase::drive(int vPower, int vTurnRatio) { return start(vPower, vTurnRatio, kNoLimit); }

int DriveBase::driveDegrees(int vPower, int vTurnRatio, int vDegrees) {
    if (lCommunication && vDegrees < 1) {
        lCommunication->refuse("a drive of " + std::to_string(vDegrees) +
                               " degrees cannot end; give 1 or more");
        return -1;
    }
    return start(vPower, vTurnRatio, vDegrees);
}

int DriveBase::spin(int vPower) { return drive(vPower, vPower < 0 ? -kSpinRatio : kSpinRatio); }

int DriveBase::spinDegrees(int vPower, int vDegrees) {
    return driveDegrees(vPower, vPower < 0 ? -kSpinRatio : kSpinRatio, vDegrees);
}

int DriveBase::start(int vPower, int vTurnRatio, int vDegrees) {
    if (!lCommunication) {
        return -1;
    }
    if (refuseOutOfRange(*lCommunication, "power", vPower) ||
        refuseOutOfRange(*lCommunication, "turn ratio", vTurnRatio)) {
        return -1;
    }
    // The firmware pairs the motors by port: driving forward, a positive ratio slows the
    // lower-numbered one; driving backward, the other. Either way the robot turns towards the
    // lower port's side. So the ratio keeps its sign when the right wheel is on the lower
    // port, and is turned round when the left one is.
    const bool lRightIsLower = lRightPort < lLeftPort;
    const int lFirmwareRatio = lRightIsLower ? vTurnRatio : -vTurnRatio;
    const int lLowerPort = std::min(lLeftPort, lRightPort);
    const int lHigherPort = std::max(lLeftPort, lRightPort);
    const bool lLowerSlowed = lFirmwareRatio != 0 && (lFirmwareRatio > 0) == (vPower >= 0);
    lLeadPort = lLowerSlowed ? lHigherPort : lLowerPort;

    // The firmware holds the pair to the difference of their block counts: from zero, the
    // move starts in step rather than first undoing what the last one left.
    for (const int lPort : {lLeftPort, lRightPort}) {
        resetCount(lPort, kResetBlockTachoCount);
    }
    // The firmware checks a paired motor's limit against its partner's too. Were the right
    // wheel still in sync mode from the last move when the left one starts, its old, reached
    // target would end the new move at once; coasting, it has no part until its own command.
    OutputRequest::send(*lCommunication, lRightPort, OutputRequest::Settings{});
    OutputRequest::Settings lSettings;
    lSettings.power = Bytes::low8(vPower);
    lSettings.mode = OutputMode::kMotorOn | OutputMode::kRegulated;
    lSettings.regulation = Regulation::kMotorSync;
    lSettings.turnRatio = Bytes::low8(lFirmwareRatio);
    lSettings.runState = RunState::kRunning;
    lSettings.tachoLimit = vDegrees;
    OutputRequest::send(*lCommunication, lLeftPort, lSettings);
    OutputRequest::send(*lCommunication, lRightPort, lSettings);
    return 1;
}

void DriveBase::resetCount(int vPort, std::uint8_t vWhich) {
    const std::array<std::uint8_t, 3> lBody{Op::kResetMotorPosition, Bytes::low8(vPort), vWhich};
    lCommunication->sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
}

int DriveBase::stop(bool vBrake) {
    if (!lCommunication) {
        return -1;
    }
    lLeft.setBrake(vBrake);
    lRight.setBrake(vBrake);
    return 1;
}

int DriveBase::resetCounters() {
    if (!lCommunication) {
        return -1;
    }
    for (const int lPort : {lLeftPort, lRightPort}) {
        for (const std::uint8_t lWhich : {kResetRotationCount, kResetBlockTachoCount}) {
            resetCount(lPort, lWhich);
        }
    }
    return 1;
}

MoveResult DriveBase::waitUntilDone(const MoveWait& vWait) {
    if (!lCommunication) {
        return MoveResult{MoveEnd::Failed, OutputState{}};
    }
    // The firmware ends a turning pair's move when the wheel it does not slow reaches the
    // limit, and then sets the other's TachoCount to that wheel's: it alone shows the progress.
    const MoveResult lResult = watchMove(*lCommunication, lLeadPort, vWait);
    if (lResult.end == MoveEnd::Done && vWait.holdAtEnd) {
        stop(true);
    }
    stopWhenCancelled(*lCommunication, lResult, {lLeftPort, lRightPort});
    return lResult;
}

} // namespace Ostrel
