#include "polled_brick_source.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/sensor.h>

namespace Web {
namespace {

// The page borrows the link for one turn only; its owner keeps it alive meanwhile.
std::shared_ptr<Comm::SerialCommunication> borrowed(Comm::SerialCommunication& vLink) {
    return std::shared_ptr<Comm::SerialCommunication>(std::shared_ptr<void>(), &vLink);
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
    const auto lLink = borrowed(vLink);
    Ostrel::Block lBlock(lLink);
    if (lName.empty()) {
        std::string lBrickName;
        lBlock.getName(lBrickName);
        if (!vLink.lastOutcome().ok()) {
            return lFailed();
        }
        lName = lBrickName;
    }
    vView.name = lName;
    vView.batteryMillivolts = lBlock.getBatteryLevel();
    if (!vLink.lastOutcome().ok()) {
        return lFailed();
    }
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lLink);
    for (std::size_t lPort = 0; lPort < vView.motors.size(); ++lPort) {
        lMotor.setPort(static_cast<int>(lPort));
        const auto lState = lMotor.getOutputState();
        if (!lState) {
            return lFailed();
        }
        MotorView& lView = vView.motors[lPort];
        lView.power = lState->power;
        lView.runState = lState->runState;
        lView.tachoCount = lState->tachoCount;
        lView.blockTachoCount = lState->blockTachoCount;
        lView.rotationCount = lState->rotationCount;
    }
    Ostrel::Sensor lSensor;
    lSensor.setCommunication(lLink);
    for (std::size_t lPort = 0; lPort < vView.inputs.size(); ++lPort) {
        lSensor.setPort(static_cast<int>(lPort));
        const auto lValues = lSensor.getInputValues();
        if (!lValues) {
            return lFailed();
        }
        InputView& lView = vView.inputs[lPort];
        lView.valid = lValues->valid;
        lView.type = lValues->type;
        lView.mode = lValues->mode;
        lView.raw = lValues->raw;
        lView.normalized = lValues->normalized;
        lView.scaled = lValues->scaled;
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
