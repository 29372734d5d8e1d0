// The library end to end against the in-process virtual brick.
#include "counting_link.h"
#include "sim_fixture.h"

#include <ostrel/motor.h>
#include <ostrel/ostrel.h>
#include <ostrel/sensor.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Drives the library's block, motors and sensors against a virtual brick and checks both what the
// calls return and what the brick itself records. SetUp() opens the link before it builds the
// block on it. World lines count ports from 1, the library from 0. Nothing waits in real time:
// telegrams and wait() move the manual clock, which lets the tests put exact bounds on durations.
// The settling tests reuse this fixture with parameters, and the last test opens its bricks by URI
// instead.
class InProcessBrick : public testing::Test {
protected:
    // If the link fails to open, the ASSERT returns before lBlock is made; GoogleTest then skips
    // the test body, so the null pointer is not used.
    void SetUp() override {
        lCommunication = std::make_shared<Comm::SerialCommunication>();
        ASSERT_TRUE(lCommunication->openLink(Sim::makeLink(lBrick)));
        lBlock = std::make_unique<Ostrel::Block>(lCommunication);
    }
    void world(const char* vLine) { ASSERT_EQ(Sim::applyWorldCommand(*lBrick, vLine), ""); }
    void wait(int vMilliseconds) { lClock->pass(std::chrono::milliseconds(vMilliseconds)); }

    std::shared_ptr<Sim::ManualClock> lClock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
    std::unique_ptr<Ostrel::Block> lBlock;
};

TEST_F(InProcessBrick, BrickWideCommands) {
    world("battery 8.1");
    // The world line is in volts and the library answers in millivolts: 8.1 V is 8100.
    EXPECT_EQ(lBlock->getBatteryLevel(), 8100);
    std::string lName;
    lBlock->getName(lName);
    EXPECT_EQ(lName, "NXT");
    lBlock->setName("Rover");
    lBlock->getName(lName);
    EXPECT_EQ(lName, "Rover");
    EXPECT_EQ(lBlock->playTone(523, 300), 1);
    ASSERT_TRUE(lBrick->lastTone().has_value());
    EXPECT_EQ(lBrick->lastTone()->frequency, 523);
    EXPECT_EQ(lBrick->lastTone()->duration, 300);
    lBlock->stopTone();
    // Stopping does not erase the tone: the record stays and is marked as stopped.
    EXPECT_TRUE(lBrick->lastTone()->stopped);
}

TEST_F(InProcessBrick, EachTelegramCostsAMillisecondOfBrickTime) {
    const auto lBefore = lClock->now();
    lBlock->getBatteryLevel();
    lBlock->playTone(440, 100); // no reply, but a cycle all the same
    // Two telegrams at one millisecond each. An exact comparison works because the manual clock
    // does not move by itself.
    EXPECT_EQ(lClock->now() - lBefore, std::chrono::milliseconds(2));
}

TEST_F(InProcessBrick, MotorMovesAndCounts) {
    auto lMotor = std::make_shared<Ostrel::Motor>();
    ASSERT_EQ(lBlock->setMotor(lMotor, 1), 1);
    lMotor->moveForwardDegrees(50, 360);
    wait(2000);
    const int lTurned = lMotor->getRotationCount();
    // The motor runs past its 360 degree limit before it comes to rest, so the count is held to a
    // range.
    EXPECT_GE(lTurned, 360);
    EXPECT_LT(lTurned, 420);
    EXPECT_EQ(lBrick->motor(1).runState, 0x00);
    lMotor->moveBackward(30);
    wait(1000);
    // Measured from lTurned and not from 360, because the overshoot is part of the count.
    EXPECT_LT(lMotor->getRotationCount(), lTurned - 200);
    lMotor->setBrake(true);
    // Braking takes time in the simulation, so the speed is looked at after a pause.
    wait(500);
    EXPECT_EQ(lBrick->motor(1).speed, 0);
}

TEST_F(InProcessBrick, ResetRotationCountClearsOnlyTheRotationCount) {
    auto lMotor = std::make_shared<Ostrel::Motor>();
    lBlock->setMotor(lMotor, 0);
    lMotor->moveForward(40); // leaves a non-zero byte where a short reset would find its flag
    wait(500);
    lMotor->resetRotationCount();
    // The motor runs on through the reset's cycle: a degree at most.
    EXPECT_LE(std::abs(lMotor->getRotationCount()), 1);
    // The brick keeps three counts for a motor, and the two others must still hold what the motor
    // turned before the reset.
    EXPECT_GT(lBrick->motor(0).blockTachoCount, 0);
    EXPECT_GT(lBrick->motor(0).tachoCount, 0);
}

TEST_F(InProcessBrick, SensorsReadTheWorld) {
    world("plug 1 touch");
    world("plug 2 light");
    world("plug 3 color");
    world("plug 4 ultrasonic");
    world("distance 4 42");
    world("light 2 70");
    world("color 3 green");
    // The index is the port, so the order has to match the plug lines above: entry 0 belongs to
    // "plug 1".
    const int lCodes[] = {Ostrel::SensorType::kTouch, Ostrel::SensorType::kLightActive,
                          Ostrel::SensorType::kColorFull, Ostrel::SensorType::kUltrasonic};
    for (int lPort = 0; lPort < 4; ++lPort) {
        auto lSensor = std::make_shared<Ostrel::Sensor>();
        lSensor->setSensorType(lCodes[lPort]);
        ASSERT_EQ(lBlock->setSensor(lSensor, lPort), 2);
    }
    // Read at once: the ultrasonic poll waits out the port's settling on its own.
    EXPECT_EQ(lBlock->readSensor(3), 42);
    // Gives the remaining ports time to settle before they are read.
    wait(400);
    // The unpressed reading comes first, so that the 1 after the press is known to be a change.
    EXPECT_EQ(lBlock->readSensor(0), 0);
    world("press 1");
    EXPECT_EQ(lBlock->readSensor(0), 1);
    EXPECT_EQ(lBlock->readSensor(1), 70);
    EXPECT_EQ(lBlock->readSensor(2), 3);
    EXPECT_TRUE(lBrick->isLampOn(1));
    // Port 1 was set up as an active light sensor, which is what lit the lamp.
    lBlock->getSensor(1)->disableLight();
    EXPECT_FALSE(lBrick->isLampOn(1));

    world("distance 4 15");
    wait(30); // the sensor measures every 30 ms
    EXPECT_EQ(lBlock->readSensor(3), 15) << "the very next reading shows the change";
    world("unplug 4");
    EXPECT_EQ(lBlock->readSensor(3), -1) << "no device: a bus error";
}

// Setting up several sensors waits for them together: their input settings go out first, then
// the valid flags of all ports are read in one IO map read at once and one more once the
// slowest type (sound, 300 ms) has had its time. Over USB an IO map read of the input module
// is two telegrams.
TEST(SettlingSensors, SeveralPortsAreWaitedForOnce) {
    auto lClock = std::make_shared<Sim::ManualClock>();
    auto lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
    for (const char* lLine : {"plug 1 touch", "plug 2 light", "plug 3 sound", "plug 4 touch"}) {
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, lLine), "");
    }
    int lMapReads = 0;
    int lPortReads = 0;
    auto lCommunication = std::make_shared<Comm::SerialCommunication>();
    ASSERT_TRUE(lCommunication->openLink(std::make_unique<OstrelTest::CountingLink>(
        std::make_unique<OstrelTest::CountingLink>(Sim::makeLink(lBrick), 0x94, lMapReads), 0x07,
        lPortReads)));
    Ostrel::Block lBlock(lCommunication);
    EXPECT_TRUE(lBlock.waitUntilInputsValid()) << "no sensor: nothing to wait for";
    EXPECT_EQ(lMapReads + lPortReads, 0);

    const int lCodes[] = {Ostrel::SensorType::kTouch, Ostrel::SensorType::kLightActive,
                          Ostrel::SensorType::kSoundDb, Ostrel::SensorType::kTouch};
    for (int lPort = 0; lPort < 4; ++lPort) {
        auto lSensor = std::make_shared<Ostrel::Sensor>();
        lSensor->setSensorType(lCodes[lPort]);
        ASSERT_EQ(lBlock.setSensor(lSensor, lPort), 2);
    }
    const auto lStart = lClock->now();
    ASSERT_TRUE(lBlock.waitUntilInputsValid());
    EXPECT_LE(lMapReads, 4);
    EXPECT_EQ(lPortReads, 0);
    EXPECT_LT(lClock->now() - lStart, std::chrono::milliseconds(320));
    for (int lPort = 0; lPort < 4; ++lPort) {
        const auto lValues = lBlock.getSensor(lPort)->getInputValues();
        ASSERT_TRUE(lValues.has_value());
        EXPECT_TRUE(lValues->valid) << "port " << lPort + 1;
    }

    // A color type with no color sensor never settles: the wait ends at its bound.
    auto lColor = std::make_shared<Ostrel::Sensor>();
    lColor->setSensorType(Ostrel::SensorType::kColorFull);
    lBlock.remSensor(3);
    lBlock.setSensor(lColor, 3);
    const auto lColorStart = lClock->now();
    EXPECT_FALSE(lBlock.waitUntilInputsValid(std::chrono::milliseconds(600)));
    EXPECT_TRUE(lCommunication->lastOutcome().ok()) << "the brick answered every time";
    EXPECT_GE(lClock->now() - lColorStart, std::chrono::milliseconds(600));
    EXPECT_LT(lClock->now() - lColorStart, std::chrono::milliseconds(620));
}

// Right after a sensor is declared the port still holds what it read before (0 on a fresh
// brick): readValid() waits in the brick's time until the valid flag is back, and says
// NotYetValid when it never comes within the bound.
struct SettleCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* plug;
    // Sent after the plug line, since it describes what the plugged sensor senses.
    const char* scene;
    int sensorType;
    Ostrel::SensorReading::Status status;
    int value;
    // Counted from after the first read(), whose exchange has already used up some of the settling
    // time.
    int waitedAtLeastMs;
};

// Takes WithParamInterface and not TestWithParam, which would bring in a second testing::Test base
// beside the fixture's.
class ReadValid : public InProcessBrick, public testing::WithParamInterface<SettleCase> {};

TEST_P(ReadValid, WaitsForTheValidFlag) {
    world(GetParam().plug);
    world(GetParam().scene);
    auto lSensor = std::make_shared<Ostrel::Sensor>();
    lSensor->setSensorType(GetParam().sensorType);
    ASSERT_EQ(lBlock->setSensor(lSensor, 0), 2);
    // Proves that the port has not settled yet; otherwise readValid() could return at once and the
    // case would show nothing.
    EXPECT_EQ(lSensor->read().status, Ostrel::SensorReading::Status::NotYetValid);
    const auto lStart = lClock->now();
    const Ostrel::SensorReading lReading = lSensor->readValid();
    const auto lWaited = lClock->now() - lStart;
    EXPECT_EQ(lReading.status, GetParam().status);
    EXPECT_EQ(lReading.value, GetParam().value);
    EXPECT_GE(lWaited, std::chrono::milliseconds(GetParam().waitedAtLeastMs));
    // Leaves 100 ms above the longest wait in the table, the 1000 ms of the sensor that never
    // becomes valid.
    EXPECT_LE(lWaited, std::chrono::milliseconds(1100));
}

// Touch and sound settle at different speeds and end with a value. The color type on a light
// sensor never becomes valid, so it must use up the whole bound and then report -1.
INSTANTIATE_TEST_SUITE_P(
    Settling, ReadValid,
    testing::Values(SettleCase{"PressedTouch", "plug 1 touch", "press 1",
                               Ostrel::SensorType::kTouch, Ostrel::SensorReading::Status::Valid, 1,
                               15},
                    SettleCase{"Sound", "plug 1 sound", "sound 1 30", Ostrel::SensorType::kSoundDb,
                               Ostrel::SensorReading::Status::Valid, 30, 295},
                    SettleCase{"ColorTypeOnALightSensor", "plug 1 light", "light 1 40",
                               Ostrel::SensorType::kColorFull,
                               Ostrel::SensorReading::Status::NotYetValid, -1, 1000}),
    [](const testing::TestParamInfo<SettleCase>& vInfo) { return vInfo.param.name; });

TEST(SimUri, OpensAFreshInProcessBrick) {
    Comm::SerialCommunication lFirst;
    ASSERT_TRUE(lFirst.openUri("sim://"));
    // The block wants a shared pointer, but lFirst lives on the stack, so the deleter does
    // nothing. The block is declared after lFirst and is therefore destroyed before it.
    Ostrel::Block lBlock(
        std::shared_ptr<Comm::SerialCommunication>(&lFirst, [](Comm::SerialCommunication*) {}));
    lBlock.setName("First");
    Comm::SerialCommunication lSecond;
    ASSERT_TRUE(lSecond.openUri("sim://"));
    char lName[255] = {};
    lSecond.getName(lName);
    EXPECT_STREQ(lName, "NXT") << "each sim:// link has a brick of its own";
    // Asked again while the second link is open: the first brick must have kept its name.
    lFirst.getName(lName);
    EXPECT_STREQ(lName, "First");
}

} // namespace
