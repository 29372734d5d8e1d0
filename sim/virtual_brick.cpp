#include <ostrel/sim/virtual_brick.h>

#include "brick_state.h"
#include "telegram_answer.h"

namespace Sim {
namespace {

constexpr std::size_t kMaxNameLength = 15;

bool isInput(int vPort) { return vPort >= 0 && vPort < kInputCount; }
bool isOutput(int vPort) { return vPort >= 0 && vPort < kOutputCount; }
bool isPercent(int vValue) { return vValue >= 0 && vValue <= 100; }

// Runs `vAction` under the brick's lock once the model has caught up with the clock, so that a
// change of the world takes effect from now on and what happened before it stays as it was.
template <typename Action>
auto atNow(std::mutex& vMutex, const Clock& vClock, BrickState& vState, Action vAction) {
    std::lock_guard<std::mutex> lLock(vMutex);
    const auto lNow = vClock.now();
    advanceTo(vState, lNow);
    return vAction(vState, lNow);
}

} // namespace

VirtualBrick::VirtualBrick() : VirtualBrick(std::make_shared<RealTimeClock>()) {}

VirtualBrick::VirtualBrick(std::shared_ptr<Clock> vClock)
    : lClock(vClock ? std::move(vClock) : std::make_shared<RealTimeClock>()),
      lState(std::make_unique<BrickState>()) {
    lState->modelTime = lClock->now();
}

VirtualBrick::~VirtualBrick() = default;

std::size_t VirtualBrick::handleTelegram(const std::uint8_t* vTelegram, std::size_t vLength,
                                         std::uint8_t* vReply) {
    std::lock_guard<std::mutex> lLock(lMutex);
    return answerTelegram(*lState, lClock->now(), vTelegram, vLength, vReply);
}

std::shared_ptr<Clock> VirtualBrick::clock() const { return lClock; }

bool VirtualBrick::plug(int vPort, Device vDevice) {
    if (!isInput(vPort)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        lPort.device = vDevice;
        lPort.i2c.reset();
        if (vDevice == Device::Ultrasonic) {
            lPort.sonar.powerUp(obstacleDistance(vState, vPort), vNow);
        }
        return true;
    });
}

bool VirtualBrick::setPressed(int vPort, bool vPressed) {
    if (!isInput(vPort)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        vState.inputs[static_cast<std::size_t>(vPort)].pressed = vPressed;
        return true;
    });
}

bool VirtualBrick::setLight(int vPort, int vReflected, int vAmbient) {
    if (!isInput(vPort) || !isPercent(vReflected) || !isPercent(vAmbient)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        lPort.reflected = vReflected;
        lPort.ambient = vAmbient;
        return true;
    });
}

bool VirtualBrick::setSound(int vPort, int vPercent) {
    if (!isInput(vPort) || !isPercent(vPercent)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        vState.inputs[static_cast<std::size_t>(vPort)].sound = vPercent;
        return true;
    });
}

bool VirtualBrick::setColor(int vPort, int vColor, int vIntensity) {
    if (!isInput(vPort) || vColor < 1 || vColor > 6 || !isPercent(vIntensity)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        lPort.color = vColor;
        lPort.intensity = vIntensity;
        return true;
    });
}

bool VirtualBrick::setDistance(int vPort, double vCentimetres) {
    if (!isInput(vPort) || !(vCentimetres >= 0 && vCentimetres <= 255)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        lPort.distance = vCentimetres;
        if (lPort.approachMotor >= 0) {
            lPort.approachFrom =
                vState.motors[static_cast<std::size_t>(lPort.approachMotor)].position();
        }
        return true;
    });
}

bool VirtualBrick::setApproach(int vPort, int vMotor, double vDegreesPerCm) {
    if (!isInput(vPort) || !isOutput(vMotor)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        // The obstacle stays where the approach has brought it so far.
        lPort.distance = obstacleDistance(vState, vPort);
        if (vDegreesPerCm > 0) {
            lPort.approachMotor = vMotor;
            lPort.degreesPerCm = vDegreesPerCm;
            lPort.approachFrom = vState.motors[static_cast<std::size_t>(vMotor)].position();
        } else {
            lPort.approachMotor = -1;
        }
        return true;
    });
}

bool VirtualBrick::setBatteryMillivolts(int vMillivolts) {
    if (vMillivolts < 0 || vMillivolts > 0xFFFF) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        vState.batteryMillivolts = vMillivolts;
        return true;
    });
}

bool VirtualBrick::setName(const std::string& vName) {
    if (vName.size() > kMaxNameLength || vName.find('\0') != std::string::npos) {
        return false;
    }
    std::lock_guard<std::mutex> lLock(lMutex);
    lState->name = vName;
    return true;
}

void VirtualBrick::setBluetoothAddress(const std::array<std::uint8_t, 6>& vAddress) {
    std::lock_guard<std::mutex> lLock(lMutex);
    lState->bluetoothAddress = vAddress;
}

void VirtualBrick::setFreeFlash(std::uint32_t vBytes) {
    std::lock_guard<std::mutex> lLock(lMutex);
    lState->freeFlash = vBytes;
}

Device VirtualBrick::device(int vPort) const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return isInput(vPort) ? lState->inputs[static_cast<std::size_t>(vPort)].device : Device::None;
}

bool VirtualBrick::isLampOn(int vPort) const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return isInput(vPort) && Sim::isLampOn(lState->inputs[static_cast<std::size_t>(vPort)]);
}

double VirtualBrick::distance(int vPort) const {
    if (!isInput(vPort)) {
        return 0;
    }
    return atNow(lMutex, *lClock, *lState,
                 [&](BrickState& vState, auto) { return obstacleDistance(vState, vPort); });
}

MotorReading VirtualBrick::motor(int vPort) const {
    if (!isOutput(vPort)) {
        return MotorReading{};
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        const MotorModel& lMotor = vState.motors[static_cast<std::size_t>(vPort)];
        MotorReading lReading;
        lReading.power = lMotor.lastCommand().power;
        lReading.runState = lMotor.actualRunState();
        lReading.tachoCount = lMotor.tachoCount();
        lReading.blockTachoCount = lMotor.blockTachoCount();
        lReading.rotationCount = lMotor.rotationCount();
        lReading.speed = lMotor.speed();
        return lReading;
    });
}

InputReading VirtualBrick::input(int vPort) const {
    if (!isInput(vPort)) {
        return InputReading{};
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        const InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        // Reading remembers values for later telegrams; an observer must not.
        InputPort lCopy = lPort;
        const InputValues lValues = readInput(lCopy, vNow);
        InputReading lReading;
        lReading.device = lPort.device;
        lReading.type = lPort.type;
        lReading.mode = lPort.mode;
        lReading.valid = lValues.valid;
        lReading.raw = lValues.raw;
        lReading.normalized = lValues.normalized;
        lReading.scaled = lValues.scaled;
        lReading.pressed = lPort.pressed;
        lReading.reflected = lPort.reflected;
        lReading.ambient = lPort.ambient;
        lReading.sound = lPort.sound;
        lReading.color = lPort.color;
        lReading.intensity = lPort.intensity;
        lReading.distance = obstacleDistance(vState, vPort);
        return lReading;
    });
}

std::optional<Tone> VirtualBrick::lastTone() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->lastTone;
}

std::string VirtualBrick::name() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->name;
}

int VirtualBrick::batteryMillivolts() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->batteryMillivolts;
}

std::array<std::uint8_t, 6> VirtualBrick::bluetoothAddress() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->bluetoothAddress;
}

} // namespace Sim
