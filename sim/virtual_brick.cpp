/*
 * Gives threads a guarded way to drive and observe a simulated brick: telegrams come in on one
 * side, while tests or a user interface set the surroundings and read the results on the other.
 * Public methods check their arguments, then work on the one BrickState under the one mutex, and
 * hand back copies instead of references into it. Work that depends on time goes through atNow,
 * which gets the mutex, the clock and the state and passes the state and the time to a callback.
 * The mutex is not recursive, so such a callback must call the free functions of Sim and not the
 * public methods here.
 */
#include <ostrel/sim/virtual_brick.h>

#include "brick_at_now.h"
#include "commands/program_commands.h"
#include "commands/telegram_answer.h"
#include "firmware/brick_menu.h"
#include "firmware/brick_state.h"

#include <ostrel/file_name.h>

#include <algorithm>

namespace Sim {
namespace {

// In characters, without a terminator.
constexpr std::size_t kMaxNameLength = 15;

// Ports count from 0. These checks must come before a port is cast to std::size_t for indexing, as
// -1 would turn into a huge index.
bool isInput(int vPort) { return vPort >= 0 && vPort < kInputCount; }
bool isOutput(int vPort) { return vPort >= 0 && vPort < kOutputCount; }
bool isPercent(int vValue) { return vValue >= 0 && vValue <= 100; }

} // namespace

VirtualBrick::VirtualBrick() : VirtualBrick(std::make_shared<RealTimeClock>()) {}

// A null clock is replaced by the real-time one, so the other methods can dereference lClock
// without a check.
VirtualBrick::VirtualBrick(std::shared_ptr<Clock> vClock)
    : lClock(vClock ? std::move(vClock) : std::make_shared<RealTimeClock>()),
      lState(std::make_unique<BrickState>()) {
    // The model starts at the clock's present time, whatever that is, so the time before the brick
    // existed does not count as time to simulate.
    lState->modelTime = lClock->now();
}

// Defined here because std::unique_ptr can delete a BrickState only where that type is complete.
VirtualBrick::~VirtualBrick() = default;

// For a link that brings its own receive buffer. The lock is held until the reply is finished, so
// telegrams from several links are answered one after another and none sees a half-made change.
std::size_t VirtualBrick::handleTelegram(ReceiveBuffer& vBuffer, const std::uint8_t* vTelegram,
                                         std::size_t vLength, std::uint8_t* vReply) {
    std::lock_guard<std::mutex> lLock(lMutex);
    return answerTelegram(*lState, lClock->now(), vBuffer, vTelegram, vLength, vReply);
}

// For callers without a buffer of their own: they share the one in the brick's state.
std::size_t VirtualBrick::handleTelegram(const std::uint8_t* vTelegram, std::size_t vLength,
                                         std::uint8_t* vReply) {
    std::lock_guard<std::mutex> lLock(lMutex);
    return answerTelegram(*lState, lClock->now(), lState->receiveBuffer, vTelegram, vLength,
                          vReply);
}

std::shared_ptr<Clock> VirtualBrick::clock() const { return lClock; }

// Swaps the device but leaves the port's surroundings, such as the pressed state, light, distance
// and HiTechnic world, so a newly plugged sensor senses what was set before.
bool VirtualBrick::plug(int vPort, Device vDevice) {
    if (!isInput(vPort)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        lPort.device = vDevice;
        // What belonged to the previous device is dropped, or a later read could still reach its
        // model or its I2C state.
        lPort.model.reset();
        lPort.i2c.reset();
        if (vDevice == Device::Ultrasonic) {
            // The sensor starts with the distance that holds now, including what an approaching
            // motor has already covered.
            lPort.sonar.powerUp(obstacleDistance(vState, vPort), vNow);
        }
        // A fresh device replaces the old one, so nothing written to a former HiTechnic sensor
        // carries over. For the other devices this field is left as it was.
        if (vDevice == Device::Compass) {
            lPort.hitechnic = HiTechnicDevice(HiTechnicDevice::Kind::Compass);
        } else if (vDevice == Device::Accelerometer) {
            lPort.hitechnic = HiTechnicDevice(HiTechnicDevice::Kind::Accelerometer);
        } else if (vDevice == Device::IrSeeker) {
            lPort.hitechnic = HiTechnicDevice(HiTechnicDevice::Kind::IrSeeker);
        } else if (vDevice == Device::HiTechnicColor) {
            lPort.hitechnic = HiTechnicDevice(HiTechnicDevice::Kind::Color);
        }
        return true;
    });
}

bool VirtualBrick::plug(int vPort, const std::string& vModel) {
    // Made before the port is touched, so an unknown model name leaves the plugged device in
    // place.
    std::shared_ptr<SensorModel> lModel = makeSensorModel(vModel);
    // This has to come first, because plugging clears the port's model. It also takes the mutex
    // itself and must be finished before atNow below takes it again.
    if (!lModel || !plug(vPort, Device::Model)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        vState.inputs[static_cast<std::size_t>(vPort)].model = std::move(lModel);
        return true;
    });
}

// False also when the port holds no model, or when the model refuses the word or value.
bool VirtualBrick::setSensed(int vPort, const std::string& vWord, double vValue) {
    if (!isInput(vPort)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        const auto& lModel = vState.inputs[static_cast<std::size_t>(vPort)].model;
        return lModel && lModel->set(vWord, vValue);
    });
}

std::vector<std::string> VirtualBrick::sensorModels() { return sensorModelNames(); }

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
    // Both values are checked before either is stored, so a refused call changes nothing. The
    // other setters keep to this as well.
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
    // Colours are numbered from 1, so 0 is refused here, unlike an intensity of 0.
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
    // Written as a negated range so that NaN is refused too: its comparisons are false, and a test
    // for below 0 or above 255 would let it through.
    if (!isInput(vPort) || !(vCentimetres >= 0 && vCentimetres <= 255)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        lPort.distance = vCentimetres;
        // With an approach under way, the distance holds for a certain motor position. Setting 50
        // cm while the motor stands at 720 degrees therefore makes 720 the new starting point;
        // otherwise the travel before this call would be counted against the new distance.
        if (lPort.approachMotor >= 0) {
            lPort.approachFrom =
                vState.motors[static_cast<std::size_t>(lPort.approachMotor)].position();
        }
        return true;
    });
}

// Ties the obstacle's distance to a motor's turning. The motor must be a valid output even in a
// call that ends the approach.
bool VirtualBrick::setApproach(int vPort, int vMotor, double vDegreesPerCm) {
    if (!isInput(vPort) || !isOutput(vMotor)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
        // The obstacle stays where the approach has brought it so far.
        lPort.distance = obstacleDistance(vState, vPort);
        // Zero, a negative value or NaN ends the approach, so a stored degreesPerCm is above zero
        // whenever a motor is set here.
        if (vDegreesPerCm > 0) {
            lPort.approachMotor = vMotor;
            lPort.degreesPerCm = vDegreesPerCm;
            lPort.approachFrom = vState.motors[static_cast<std::size_t>(vMotor)].position();
        } else {
            // -1 stands for no approach; setDistance tests for it before using the number as an
            // index.
            lPort.approachMotor = -1;
        }
        return true;
    });
}

namespace {

// Runs a change on one port's HiTechnic world under the lock. It does not check vPort, so callers
// do that first; it returns true, which becomes the setter's own result.
template <typename Change>
bool changeHiTechnicWorld(std::mutex& vMutex, const Clock& vClock, BrickState& vState, int vPort,
                          Change vChange) {
    return atNow(vMutex, vClock, vState, [&](BrickState& vNow, auto) {
        // The world belongs to the port and not to the sensor, so it can be set before a sensor is
        // plugged in and outlasts a swap.
        vChange(vNow.inputs[static_cast<std::size_t>(vPort)].hitechnicWorld);
        return true;
    });
}

} // namespace

bool VirtualBrick::setHeading(int vPort, int vDegrees) {
    // Whole degrees of one turn: 360 is refused, not taken as 0.
    if (!isInput(vPort) || vDegrees < 0 || vDegrees > 359) {
        return false;
    }
    return changeHiTechnicWorld(lMutex, *lClock, *lState, vPort,
                                [&](HiTechnicWorld& vWorld) { vWorld.heading = vDegrees; });
}

bool VirtualBrick::setAcceleration(int vPort, int vX, int vY, int vZ) {
    // The range of a signed 10-bit number, from -512 to 511; values outside are refused, not
    // clamped.
    const auto lFits = [](int vValue) { return vValue >= -512 && vValue <= 511; };
    if (!isInput(vPort) || !lFits(vX) || !lFits(vY) || !lFits(vZ)) {
        return false;
    }
    return changeHiTechnicWorld(lMutex, *lClock, *lState, vPort, [&](HiTechnicWorld& vWorld) {
        vWorld.acceleration = {vX, vY, vZ};
    });
}

bool VirtualBrick::setInfrared(int vPort, int vDirection, int vStrength) {
    // Direction and strength have ranges of their own, 0 to 9 and 0 to 255, and are stored
    // together so that no reader sees one without the other.
    if (!isInput(vPort) || vDirection < 0 || vDirection > 9 || vStrength < 0 || vStrength > 255) {
        return false;
    }
    return changeHiTechnicWorld(lMutex, *lClock, *lState, vPort, [&](HiTechnicWorld& vWorld) {
        vWorld.infraredDirection = vDirection;
        vWorld.infraredStrength = vStrength;
    });
}

bool VirtualBrick::setRgb(int vPort, int vRed, int vGreen, int vBlue) {
    // Each colour part has to fit one unsigned byte.
    const auto lFits = [](int vValue) { return vValue >= 0 && vValue <= 255; };
    if (!isInput(vPort) || !lFits(vRed) || !lFits(vGreen) || !lFits(vBlue)) {
        return false;
    }
    return changeHiTechnicWorld(lMutex, *lClock, *lState, vPort, [&](HiTechnicWorld& vWorld) {
        vWorld.rgb = {vRed, vGreen, vBlue};
    });
}

bool VirtualBrick::setLoad(int vMotor, int vPercent) {
    if (!isOutput(vMotor) || !isPercent(vPercent)) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        vState.motors[static_cast<std::size_t>(vMotor)].setLoad(vPercent);
        return true;
    });
}

bool VirtualBrick::setBatteryMillivolts(int vMillivolts) {
    // The upper limit is the largest unsigned 16-bit value, 65535.
    if (vMillivolts < 0 || vMillivolts > 0xFFFF) {
        return false;
    }
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto) {
        vState.batteryMillivolts = vMillivolts;
        return true;
    });
}

bool VirtualBrick::setFirmwareVersion(int vMajor, int vMinor) {
    // Checked first because the casts below keep just the low byte: 256 would be stored as 0.
    if (vMajor < 0 || vMajor > 0xFF || vMinor < 0 || vMinor > 0xFF) {
        return false;
    }
    std::lock_guard<std::mutex> lLock(lMutex);
    lState->firmwareMajor = static_cast<std::uint8_t>(vMajor);
    lState->firmwareMinor = static_cast<std::uint8_t>(vMinor);
    return true;
}

bool VirtualBrick::setName(const std::string& vName) {
    // A longer name is refused, not cut. An embedded zero would end the name early wherever it is
    // handled as a zero-terminated string. An empty name is accepted.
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
    lState->flash.setFreeBytes(vBytes);
}

void VirtualBrick::setSleepLimit(std::uint32_t vMilliseconds) {
    std::lock_guard<std::mutex> lLock(lMutex);
    lState->sleepLimitMs = vMilliseconds;
}

// True means that the file was found, not that a program now runs; currentProgram answers that.
bool VirtualBrick::runProgram(const std::string& vName) {
    return atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        return Sim::startProgram(vState, vName, vNow);
    });
}

// The callback names Sim::stopProgram in full, because the plain name would find this member
// function instead of the free one.
bool VirtualBrick::stopProgram() {
    return atNow(lMutex, *lClock, *lState,
                 [&](BrickState& vState, auto vNow) { return Sim::stopProgram(vState, vNow); });
}

// Empty when no program runs. It goes through atNow because a program can come to its end merely
// as time passes.
std::string VirtualBrick::currentProgram() const {
    return atNow(lMutex, *lClock, *lState,
                 [](BrickState& vState, auto) { return vState.runningProgram; });
}

// Tells how the latest program ended, with name, status and error taken at one moment.
std::optional<ProgramEnding> VirtualBrick::lastProgram() const {
    return atNow(
        lMutex, *lClock, *lState, [](BrickState& vState, auto) -> std::optional<ProgramEnding> {
            // Nothing is reported before a first program has ended, nor while one is running, even
            // if an earlier one left its ending behind.
            if (vState.programEnding == ProgramStatus::Idle || !vState.runningProgram.empty()) {
                return std::nullopt;
            }
            ProgramEnding lEnding;
            // runningProgram is empty by now, so the name comes from the field that still holds it
            // after the run.
            lEnding.name = vState.programFileName;
            lEnding.status = vState.programEnding;
            lEnding.error = vState.programError;
            lEnding.reason = describeProgramError(vState.programError);
            return lEnding;
        });
}

// Needs no clock time, so a plain lock is enough. The free function checks the queue's range and
// whether a program runs.
bool VirtualBrick::postMessage(int vQueue, const std::string& vMessage) {
    std::lock_guard<std::mutex> lLock(lMutex);
    return Sim::postMessage(*lState, vQueue, vMessage);
}

// Looks into a mailbox without taking messages out, front of the queue first. A number out of
// range gives the same empty list as an empty mailbox.
std::vector<std::string> VirtualBrick::messages(int vQueue) const {
    if (vQueue < 0 || vQueue >= kMessageQueues) {
        return {};
    }
    std::lock_guard<std::mutex> lLock(lMutex);
    const auto& lQueue = lState->mailboxes[static_cast<std::size_t>(vQueue)];
    return std::vector<std::string>(lQueue.begin(), lQueue.end());
}

bool VirtualBrick::putFile(const std::string& vName, const std::vector<std::uint8_t>& vContents) {
    std::lock_guard<std::mutex> lLock(lMutex);
    // The kind matters later: startProgram runs a program file only if it is linear, so one stored
    // as Plain could not be started.
    return lState->flash.put(
        vName, Ostrel::isExecutableFileName(vName) ? FileKind::Linear : FileKind::Plain, vContents);
}

std::vector<FlashFile> VirtualBrick::files() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->flash.files();
}

ScreenPages VirtualBrick::screen() {
    return atNow(lMutex, *lClock, *lState, [](BrickState& vState, auto) {
        // The screen memory has to be refreshed before it is copied, or the pages could lag behind
        // what the brick shows.
        refreshScreen(vState);
        ScreenPages lPages{};
        // The copy is made under the lock, so the caller's pages do not change with later drawing.
        std::copy_n(screenMemory(vState), lPages.size(), lPages.begin());
        return lPages;
    });
}

void VirtualBrick::press(Button vButton) {
    atNow(lMutex, *lClock, *lState, [&](BrickState& vState, auto vNow) {
        pressButton(vState, vButton, vNow);
        // The callback's result is not used here; pressing a button reports nothing back.
        return true;
    });
}

int VirtualBrick::openHandles() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->flash.openHandles();
}

Device VirtualBrick::device(int vPort) const {
    std::lock_guard<std::mutex> lLock(lMutex);
    // A port out of range looks the same as an empty one.
    return isInput(vPort) ? lState->inputs[static_cast<std::size_t>(vPort)].device : Device::None;
}

bool VirtualBrick::isLampOn(int vPort) const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return isInput(vPort) && Sim::isLampOn(lState->inputs[static_cast<std::size_t>(vPort)]);
}

// Gives the present distance, with the approach counted in, not the value last set. A port out of
// range gives 0, which is also a possible distance.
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
        // The fields are read in one callback and so describe the same moment; separate calls
        // could see the motor move in between.
        const MotorModel& lMotor = vState.motors[static_cast<std::size_t>(vPort)];
        MotorReading lReading;
        // The power is what was last commanded, whereas the run state below is what the motor is
        // really doing, so the two may seem to disagree.
        lReading.power = lMotor.lastCommand().power;
        lReading.runState = lMotor.actualRunState();
        lReading.tachoCount = lMotor.tachoCount();
        lReading.blockTachoCount = lMotor.blockTachoCount();
        lReading.rotationCount = lMotor.rotationCount();
        lReading.speed = lMotor.speed();
        lReading.load = lMotor.load();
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
        // Gets the copy, while the plain fields below come from the port itself.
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
        // Worked out afresh, since the port's own distance field is just the starting value while
        // an approach is on.
        lReading.distance = obstacleDistance(vState, vPort);
        lReading.heading = lPort.hitechnicWorld.heading;
        lReading.acceleration = lPort.hitechnicWorld.acceleration;
        lReading.infraredDirection = lPort.hitechnicWorld.infraredDirection;
        lReading.infraredStrength = lPort.hitechnicWorld.infraredStrength;
        lReading.rgb = lPort.hitechnicWorld.rgb;
        if (lPort.model) {
            lReading.model = lPort.model->name();
            // quantities() and values() run in parallel: an index stands for the same measured
            // quantity in both, so a model must keep them in the same order and number.
            for (std::size_t lIndex = 0; lIndex < lPort.model->quantities().size(); ++lIndex) {
                const Quantity& lQuantity = lPort.model->quantities()[lIndex];
                lReading.sensed.push_back({lQuantity.word, lPort.model->values()[lIndex],
                                           lQuantity.low, lQuantity.high, lQuantity.unit});
            }
            lReading.heard = lPort.model->heard();
        }
        return lReading;
    });
}

// Has no value as long as the state holds no tone.
std::optional<Tone> VirtualBrick::lastTone() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->lastTone;
}

// The string is copied while the lock is held. Returning a reference would let the caller read it
// while setName changes it.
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

std::uint32_t VirtualBrick::freeFlash() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->flash.freeBytes();
}

std::uint32_t VirtualBrick::sleepLimit() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->sleepLimitMs;
}

int VirtualBrick::volume() const {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lState->volume;
}

} // namespace Sim
