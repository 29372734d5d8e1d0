// What the library itself costs per call: every Block, Motor and Sensor operation that reaches
// the brick, over a link whose brick answers at once. Reported beside the time: heap
// allocations per call ("allocs"), which should be 0.
#include "allocation_counter.h"
#include "instant_link.h"

#include <ostrel/block.h>
#include <ostrel/drive_base.h>
#include <ostrel/i2c_device.h>
#include <ostrel/motor.h>
#include <ostrel/sensor.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using Ostrel::SensorType::kColorFull;
using Ostrel::SensorType::kColorRed;
using Ostrel::SensorType::kLightInactive;
using Ostrel::SensorType::kTouch;
using Ostrel::SensorType::kUltrasonic;

// A Block on an instant link with a motor on output A, a drive base on B and C, and touch,
// light, color and ultrasonic sensors on inputs 1 to 4. The instant brick reports every motor
// idle, so a wait ends after its first question.
struct Rig {
    Rig() : block(makeCommunication()) {
        block.setMotor(motor, 0);
        attach(touch, kTouch, 0);
        attach(light, kLightInactive, 1);
        attach(color, kColorFull, 2);
        attach(sonar, kUltrasonic, 3);
    }

    static std::shared_ptr<Comm::SerialCommunication> makeCommunication() {
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        lCommunication->openLink(std::make_unique<OstrelBench::InstantLink>());
        return lCommunication;
    }
    void attach(const std::shared_ptr<Ostrel::Sensor>& vSensor, int vType, int vPort) {
        vSensor->setSensorType(vType);
        block.setSensor(vSensor, vPort);
    }

    Ostrel::Block block;
    std::optional<Ostrel::DriveBase> drive = Ostrel::DriveBase::create(block, 1, 2);
    std::shared_ptr<Ostrel::Motor> motor = std::make_shared<Ostrel::Motor>();
    std::shared_ptr<Ostrel::Sensor> touch = std::make_shared<Ostrel::Sensor>();
    std::shared_ptr<Ostrel::Sensor> light = std::make_shared<Ostrel::Sensor>();
    std::shared_ptr<Ostrel::Sensor> color = std::make_shared<Ostrel::Sensor>();
    std::shared_ptr<Ostrel::Sensor> sonar = std::make_shared<Ostrel::Sensor>();
    Ostrel::I2cDevice i2c{block.getCommunication(), 3};
};

template <typename Call> void measure(benchmark::State& vState, Call vCall) {
    Rig lRig;
    vCall(lRig); // warm up: anything allocated once, on first use, is not per call
    const std::uint64_t lBefore = OstrelBench::allocationsSoFar();
    for (auto _ : vState) {
        benchmark::DoNotOptimize(vCall(lRig));
    }
    const auto lAllocations = OstrelBench::allocationsSoFar() - lBefore;
    vState.counters["allocs"] =
        static_cast<double>(lAllocations) /
        static_cast<double>(std::max<benchmark::IterationCount>(vState.iterations(), 1));
}

// The transport's lock on its own, as every exchange takes it once, uncontended.
BENCHMARK_CAPTURE(measure, Transport_uncontendedLock,
                  [](Rig& v) { return v.block.getCommunication()->lockExchanges().owns_lock(); });

// Block
BENCHMARK_CAPTURE(measure, Block_playTone, [](Rig& v) { return v.block.playTone(440, 100); });
BENCHMARK_CAPTURE(measure, Block_stopTone, [](Rig& v) { return v.block.stopTone(); });
BENCHMARK_CAPTURE(measure, Block_getBatteryLevel, [](Rig& v) { return v.block.getBatteryLevel(); });
BENCHMARK_CAPTURE(measure, Block_getName, [](Rig& v) {
    std::string lName;
    v.block.getName(lName);
    return lName.size();
});
BENCHMARK_CAPTURE(measure, Block_setName, [](Rig& v) {
    v.block.setName("Rover");
    return 0;
});
BENCHMARK_CAPTURE(measure, Block_readSensor, [](Rig& v) { return v.block.readSensor(0); });
BENCHMARK_CAPTURE(measure, Block_getRotationCount,
                  [](Rig& v) { return v.block.getRotationCount(0); });
BENCHMARK_CAPTURE(measure, Block_keepAlive, [](Rig& v) { return v.block.keepAlive(); });
BENCHMARK_CAPTURE(measure, Block_getVersions,
                  [](Rig& v) { return v.block.getVersions().has_value(); });
BENCHMARK_CAPTURE(measure, Block_getDeviceInfo,
                  [](Rig& v) { return v.block.getDeviceInfo().has_value(); });
// The arguments are made once: a caller's long string costs its own allocation, not the call's.
BENCHMARK_CAPTURE(measure, Block_startProgram, [](Rig& v) {
    static const std::string kProgram = "Try-Ultrasonic.rtm";
    return v.block.startProgram(kProgram);
});
BENCHMARK_CAPTURE(measure, Block_getCurrentProgramName, [](Rig& v) {
    std::string lName;
    return v.block.getCurrentProgramName(lName);
});
BENCHMARK_CAPTURE(measure, Block_playSoundFile,
                  [](Rig& v) { return v.block.playSoundFile("! Click.rso"); });
BENCHMARK_CAPTURE(measure, Block_writeMessage, [](Rig& v) {
    static const std::string kMessage = "a message longer than fifteen";
    return v.block.writeMessage(0, kMessage);
});
BENCHMARK_CAPTURE(measure, Block_readMessage, [](Rig& v) {
    std::string lMessage;
    return v.block.readMessage(10, lMessage);
});

// Motor
BENCHMARK_CAPTURE(measure, Motor_moveForward, [](Rig& v) { return v.motor->moveForward(75); });
BENCHMARK_CAPTURE(measure, Motor_moveForwardDegrees,
                  [](Rig& v) { return v.motor->moveForwardDegrees(75, 360); });
BENCHMARK_CAPTURE(measure, Motor_moveBackward, [](Rig& v) { return v.motor->moveBackward(75); });
BENCHMARK_CAPTURE(measure, Motor_moveBackwardDegrees,
                  [](Rig& v) { return v.motor->moveBackwardDegrees(75, 360); });
BENCHMARK_CAPTURE(measure, Motor_stop, [](Rig& v) { return v.motor->stop(); });
BENCHMARK_CAPTURE(measure, Motor_getRotationCount,
                  [](Rig& v) { return v.motor->getRotationCount(); });
BENCHMARK_CAPTURE(measure, Motor_resetRotationCount,
                  [](Rig& v) { return v.motor->resetRotationCount(); });
BENCHMARK_CAPTURE(measure, Motor_getOutputState,
                  [](Rig& v) { return v.motor->getOutputState()->tachoCount; });
BENCHMARK_CAPTURE(measure, Motor_isMoving, [](Rig& v) { return v.motor->isMoving(); });
BENCHMARK_CAPTURE(measure, Motor_waitUntilDone_idle,
                  [](Rig& v) { return v.motor->waitUntilDone().end; });

// DriveBase: two telegrams per start or stop, four for the reset.
BENCHMARK_CAPTURE(measure, DriveBase_drive, [](Rig& v) { return v.drive->drive(75, 20); });
BENCHMARK_CAPTURE(measure, DriveBase_driveDegrees,
                  [](Rig& v) { return v.drive->driveDegrees(75, -20, 720); });
BENCHMARK_CAPTURE(measure, DriveBase_spin, [](Rig& v) { return v.drive->spin(50); });
BENCHMARK_CAPTURE(measure, DriveBase_stop, [](Rig& v) { return v.drive->stop(true); });
BENCHMARK_CAPTURE(measure, DriveBase_resetCounters,
                  [](Rig& v) { return v.drive->resetCounters(); });
BENCHMARK_CAPTURE(measure, DriveBase_waitUntilDone_idle,
                  [](Rig& v) { return v.drive->waitUntilDone().end; });

// Sensor
BENCHMARK_CAPTURE(measure, Sensor_setSensorType,
                  [](Rig& v) { return v.touch->setSensorType(kTouch); });
BENCHMARK_CAPTURE(measure, Sensor_getValue_touch, [](Rig& v) { return v.touch->getValue(); });
BENCHMARK_CAPTURE(measure, Sensor_getValue_light, [](Rig& v) { return v.light->getValue(); });
BENCHMARK_CAPTURE(measure, Sensor_getValue_color, [](Rig& v) { return v.color->getValue(); });
BENCHMARK_CAPTURE(measure, Sensor_getValue_ultrasonic, [](Rig& v) { return v.sonar->getValue(); });
BENCHMARK_CAPTURE(measure, Sensor_LSGetStatus, [](Rig& v) { return v.sonar->LSGetStatus(); });
BENCHMARK_CAPTURE(measure, Sensor_enableSonar, [](Rig& v) {
    v.sonar->enableSonar();
    return 0;
});
BENCHMARK_CAPTURE(measure, Sensor_disableSonar, [](Rig& v) {
    v.sonar->disableSonar();
    return 0;
});
BENCHMARK_CAPTURE(measure, Sensor_read, [](Rig& v) { return v.light->read().value; });
BENCHMARK_CAPTURE(measure, Sensor_getInputValues,
                  [](Rig& v) { return v.light->getInputValues().has_value(); });
BENCHMARK_CAPTURE(measure, Sensor_resetScaledValue,
                  [](Rig& v) { return v.light->resetScaledValue(); });

// I2cDevice: one transaction each (LSWRITE, LSGETSTATUS, and LSREAD for a read)
BENCHMARK_CAPTURE(measure, I2cDevice_readRegisters, [](Rig& v) {
    std::uint8_t lByte = 0;
    return v.i2c.readRegisters(0x42, &lByte, 1);
});
BENCHMARK_CAPTURE(measure, I2cDevice_writeRegister,
                  [](Rig& v) { return v.i2c.writeRegister(0x41, 0x02); });

// Each of these sends only when the setting changes, so every call switches it.
BENCHMARK_CAPTURE(measure, Sensor_enableLight_disableLight_pair, [](Rig& v) {
    v.light->enableLight();
    v.light->disableLight();
    return 0;
});
BENCHMARK_CAPTURE(measure, Sensor_changeColor_pair, [](Rig& v) {
    v.color->changeColor(kColorRed);
    v.color->changeColor(kColorFull);
    return 0;
});

} // namespace

BENCHMARK_MAIN();
