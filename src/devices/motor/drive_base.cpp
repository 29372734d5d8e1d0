#include <ostrel/block.h>
#include <ostrel/drive_base.h>

#include "devices/motor/move_watch.h"
#include "devices/motor/output_request.h"
#include "protocol/bytes.h"
#include "protocol/opcodes.h"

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

int DriveBase::spin(int vPower) { return drive(vPower, kSpinRatio); }

int DriveBase::spinDegrees(int vPower, int vDegrees) {
    return driveDegrees(vPower, kSpinRatio, vDegrees);
}

int DriveBase::start(int vPower, int vTurnRatio, int vDegrees) {
    if (!lCommunication) {
        return -1;
    }
    if (refuseOutOfRange(*lCommunication, "power", vPower) ||
        refuseOutOfRange(*lCommunication, "turn ratio", vTurnRatio)) {
        return -1;
    }
    // The firmware slows the higher port for a positive ratio, the lower for a negative one.
    const bool lLeftIsLower = lLeftPort < lRightPort;
    const int lFirmwareRatio = lLeftIsLower ? vTurnRatio : -vTurnRatio;
    const int lLowerPort = lLeftIsLower ? lLeftPort : lRightPort;
    const int lHigherPort = lLeftIsLower ? lRightPort : lLeftPort;
    lLeadPort = lFirmwareRatio >= 0 ? lLowerPort : lHigherPort;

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
            const std::array<std::uint8_t, 3> lBody{Op::kResetMotorPosition, Bytes::low8(lPort),
                                                    lWhich};
            lCommunication->sendDirectCommand(0, lBody.data(), lBody.size(), nullptr, 0);
        }
    }
    return 1;
}

MoveResult DriveBase::waitUntilDone(const MoveWait& vWait) {
    if (!lCommunication) {
        return MoveResult{MoveEnd::Failed, OutputState{}};
    }
    // The firmware ends a synchronized move when the wheel at full speed reaches the limit,
    // and holds the other to it, so that wheel alone shows the pair's progress.
    const MoveResult lResult = watchMove(*lCommunication, lLeadPort, vWait);
    if (lResult.end == MoveEnd::Done && vWait.holdAtEnd) {
        stop(true);
    }
    stopWhenCancelled(*lCommunication, lResult, {lLeftPort, lRightPort});
    return lResult;
}

} // namespace Ostrel
