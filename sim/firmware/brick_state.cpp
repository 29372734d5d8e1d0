/*
 * Moves the virtual brick forward in time, keeping motors, sensor ports, I2C transfers and the
 * running program in step. advanceTo() alternates between the world and the program, one
 * millisecond each, then takes the world on to the time asked for and settles the program's
 * status. Within the world the motors go first, because an ultrasonic distance can depend on a
 * motor's position; the ports' I2C transfers follow, then the sampling of the inputs. The state's
 * modelTime and programTime record how far the motors and the program have come, so a repeated or
 * earlier time runs no step of theirs twice.
 */
#include "firmware/brick_state.h"

#include "firmware/module_io_maps.h"

#include "commands/program_commands.h"
#include "world/robot_world.h"

#include <algorithm>

namespace Sim {
namespace {

// Motors and programs advance in whole steps of this length; the rest waits for a later call. From
// 0 to 2500 us two steps run, and 500 us stay over.
constexpr auto kStep = std::chrono::milliseconds(1);
// The tones the sound module can play, and its shortest.
constexpr int kMinFrequency = 220;
constexpr int kMaxFrequency = 14080;
constexpr int kMinDuration = 10;

bool allMotorsAtRest(const BrickState& vState, std::chrono::microseconds vNow) {
    return std::all_of(vState.motors.begin(), vState.motors.end(),
                       [vNow](const MotorModel& vMotor) { return vMotor.isAtRest(vNow); });
}

void advanceMotors(BrickState& vState, std::chrono::microseconds vNow) {
    while (vState.modelTime + kStep <= vNow) {
        // The jump is in whole steps, so the step grid holds: from 1000 to 4500 us modelTime
        // becomes 4000. The world isn't stepped over that stretch either.
        if (allMotorsAtRest(vState, vState.modelTime)) {
            // Nothing moves until a new command, so whole stretches of idle time cost nothing.
            vState.modelTime += (vNow - vState.modelTime) / kStep * kStep;
            return;
        }
        vState.modelTime += kStep;
        // The order matters: the synchronisation acts before and after all motors have stepped,
        // and the world then sees them all at the same time.
        vState.sync.before(vState.motors, vState.modelTime, vState.batteryMillivolts);
        for (MotorModel& lMotor : vState.motors) {
            lMotor.step(vState.modelTime, vState.batteryMillivolts);
        }
        vState.sync.after(vState.motors);
        if (vState.world) {
            vState.world->step(vState.motors, vState.inputs, vState.modelTime);
        }
    }
}

void advanceInput(BrickState& vState, int vPort, std::chrono::microseconds vNow) {
    InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
    // Without its 9 V supply the sensor is dead to the bus.
    const bool lHasSonar = lPort.device == Device::Ultrasonic && isNineVoltType(lPort.type);
    // Taken once, with the motors already moved, so every transfer caught up on below measures
    // this same distance.
    const double lDistance = obstacleDistance(vState, vPort);
    // A loop: a transfer nobody acknowledges is retried, and may end within the same catch-up.
    while (lPort.i2c.isDue(vNow)) {
        // The transfer happened when its time on the bus ran out, not when someone looked.
        const auto lDoneAt = lPort.i2c.doneAt();
        const std::vector<std::uint8_t>& lWrite = lPort.i2c.pendingWrite();
        const bool lHasHiTechnic = isHiTechnic(lPort.device);
        // The tests run left to right: the model pointer and the first byte are only used once
        // they are known to exist.
        const bool lHasModel = lPort.device == Device::Model && lPort.model && !lWrite.empty() &&
                               lPort.model->answers(lWrite[0]);
        // The first byte written is the device address; the devices' transfer functions get the
        // bytes after it as the register part.
        if (lWrite.empty() ||
            !((lHasSonar && lWrite[0] == UltrasonicDevice::kAddress) ||
              (lHasHiTechnic && lWrite[0] == lPort.hitechnic.address()) || lHasModel)) {
            // Nobody acknowledges the address: the firmware retries, then gives up.
            lPort.i2c.fail();
        } else if (lHasSonar) {
            // Brought up to the end of the transfer first, so the registers read are those the
            // sensor had at that time.
            lPort.sonar.refresh(lDistance, lDoneAt);
            const std::vector<std::uint8_t> lRegisterPart(lWrite.begin() + 1, lWrite.end());
            lPort.i2c.finish(lPort.sonar.transfer(lRegisterPart, lPort.i2c.pendingReadLength(),
                                                  lDistance, lDoneAt));
        } else if (lHasModel) {
            const std::vector<std::uint8_t> lRegisterPart(lWrite.begin() + 1, lWrite.end());
            lPort.i2c.finish(
                lPort.model->transfer(lWrite[0], lRegisterPart, lPort.i2c.pendingReadLength()));
        } else {
            const std::vector<std::uint8_t> lRegisterPart(lWrite.begin() + 1, lWrite.end());
            lPort.i2c.finish(lPort.hitechnic.transfer(lRegisterPart, lPort.i2c.pendingReadLength(),
                                                      lPort.hitechnicWorld));
        }
    }
    if (lHasSonar) {
        lPort.sonar.refresh(lDistance, vNow);
    }
}

} // namespace

// Defined here, where RobotWorld is a complete type: the header only declares it, and the
// unique_ptr needs the full class to delete it.
BrickState::BrickState() = default;
BrickState::~BrickState() = default;

void advanceWorld(BrickState& vState, std::chrono::microseconds vNow) {
    advanceMotors(vState, vNow);
    for (int lPort = 0; lPort < kInputCount; ++lPort) {
        advanceInput(vState, lPort, vNow);
    }
    sampleInputs(vState, vNow);
}

void advanceTo(BrickState& vState, std::chrono::microseconds vNow) {
    // The program is tested on every pass because a tick may end it.
    while (vState.program && vState.programTime + kStep <= vNow) {
        const auto lTick = vState.programTime + kStep;
        advanceWorld(vState, lTick);
        vState.programTime = lTick;
        runProgramTick(vState, lTick);
    }
    // Covers the part of a millisecond left over, and the whole stretch when no program runs.
    advanceWorld(vState, vNow);
    settleProgramStatus(vState, vNow);
}

Tone makeTone(int vFrequency, int vDuration, std::chrono::microseconds vNow) {
    Tone lTone;
    // A frequency of 100 becomes 220, while 0 stays 0 as silence.
    lTone.frequency = vFrequency == 0 ? 0 : std::clamp(vFrequency, kMinFrequency, kMaxFrequency);
    lTone.duration = std::max(vDuration, kMinDuration);
    lTone.startedAt = vNow;
    return lTone;
}

void sampleInputs(BrickState& vState, std::chrono::microseconds vNow) {
    for (InputPort& lPort : vState.inputs) {
        sampleInput(lPort, vNow);
    }
}

void setInputMode(BrickState& vState, int vPort, std::uint8_t vType, std::uint8_t vMode,
                  std::chrono::microseconds vNow) {
    InputPort& lInput = vState.inputs[static_cast<std::size_t>(vPort)];
    // Has to be worked out before configureInput(), which replaces the port's old type.
    const bool lNewNineVolt = isNineVoltType(vType) && !isNineVoltType(lInput.type);
    configureInput(lInput, vType, vMode, vNow);
    if (lNewNineVolt && lInput.device == Device::Ultrasonic) {
        // The sensor runs on the port's 9 V supply and starts measuring once it has it.
        lInput.sonar.powerUp(obstacleDistance(vState, vPort), vNow);
    }
}

std::vector<std::uint8_t>& ioMapOf(BrickState& vState, const FirmwareModule& vModule) {
    std::vector<std::uint8_t>& lMap = vState.ioMaps[vModule.id];
    // An empty map means it was never touched: it is sized, zeroed and given its start-up values
    // once. Later calls return the same block, with whatever was written to it.
    if (lMap.empty()) {
        lMap.resize(vModule.ioMapSize, 0);
        startUpModuleMap(vModule.id, lMap);
    }
    return lMap;
}

double obstacleDistance(const BrickState& vState, int vPort) {
    const InputPort& lPort = vState.inputs[static_cast<std::size_t>(vPort)];
    // Without an approach motor the distance is fixed. The second test also keeps the division
    // below from dividing by zero.
    if (lPort.approachMotor < 0 || lPort.degreesPerCm <= 0) {
        return lPort.distance;
    }
    // At 20 degrees per cm, a motor that turned 200 degrees forward brings an obstacle at 50 cm to
    // 40 cm; turning back takes it away again.
    const double lTurned = vState.motors[static_cast<std::size_t>(lPort.approachMotor)].position() -
                           lPort.approachFrom;
    return std::clamp(lPort.distance - lTurned / lPort.degreesPerCm, 0.0, 255.0);
}

} // namespace Sim
