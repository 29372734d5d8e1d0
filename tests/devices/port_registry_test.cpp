/*
 * Checks how an Ostrel::Block keeps motors and sensors by port number, and what attaching leaves
 * behind in the device itself. Attaching gives the device the Block's transport and its port, so
 * it can send on its own afterwards, even once it has been removed or the Block is gone. The tests
 * observe this through the telegrams recorded in the link script. Results separate the outcomes:
 * -1 for a refusal, 1 for an attachment that sends nothing and 2 for one that also sends the
 * sensor's input setting.
 */
#include "reply_payload.h"
#include "scripted_link.h"

#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/sensor.h>

#include <gtest/gtest.h>

#include <memory>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyPayload;
using OstrelTest::replyWith;

namespace {

// The third byte shows which port the motor believes it has, and the script that records the
// telegram shows which transport it uses.
const Bytes kForward10Port0{0x80, 0x04, 0x00, 0x0A, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00};

// The type has to be set before attaching, because setSensor() refuses a sensor without one.
std::shared_ptr<Ostrel::Sensor> sensorOfType(int vSensorType) {
    auto lSensor = std::make_shared<Ostrel::Sensor>();
    lSensor->setSensorType(vSensorType);
    return lSensor;
}

// A Block on a scripted transport; the Block holds the only share of the transport.
struct BlockFixture {
    // Members are initialized in the order of their declaration: communication exists first,
    // makeTransport() fills it while script is being set, and block takes it over last. Declaring
    // block above script would hand it an empty pointer, and declaring communication below script
    // would have makeTransport() assign to an object not yet constructed.
    BlockFixture() : script(makeTransport()), block(std::move(communication)) {}

    std::shared_ptr<OstrelTest::LinkScript> makeTransport() {
        auto lTransport = makeScriptedTransport();
        communication = std::move(lTransport.communication);
        return lTransport.script;
    }

    std::shared_ptr<Comm::SerialCommunication> communication;
    std::shared_ptr<OstrelTest::LinkScript> script;
    Ostrel::Block block;
};

TEST(SensorRegistryTest, AttachingSendsTheInputSetting) {
    BlockFixture lFixture;
    auto lSensor = sensorOfType(805);
    EXPECT_EQ(lFixture.block.setSensor(lSensor, 3), 2);
    EXPECT_EQ(lFixture.block.getSensor(3), lSensor);
    EXPECT_EQ(lFixture.script->sent, (std::vector<Bytes>{{0x00, 0x05, 0x03, 0x0B, 0x00}}));
}

// Port -1 can be looked up like another number, but no input setting goes out for it, hence 1
// instead of 2.
TEST(SensorRegistryTest, PortMinusOneIsAttachedWithoutSending) {
    BlockFixture lFixture;
    EXPECT_EQ(lFixture.block.setSensor(sensorOfType(802), -1), 1);
    EXPECT_NE(lFixture.block.getSensor(-1), nullptr);
    EXPECT_TRUE(lFixture.script->sent.empty());
}

TEST(SensorRegistryTest, RefusesSensorsWithoutCodeAndNull) {
    BlockFixture lFixture;
    EXPECT_EQ(lFixture.block.setSensor(std::make_shared<Ostrel::Sensor>(), 0), -1);
    EXPECT_EQ(lFixture.block.setSensor(nullptr, 0), -1);
    EXPECT_EQ(lFixture.block.getSensor(0), nullptr);
    EXPECT_TRUE(lFixture.script->sent.empty());
}

TEST(SensorRegistryTest, TakenPortRefusesAndTheRefusedSensorKeepsItsOldAttachment) {
    auto lOther = makeScriptedTransport();
    auto lRefused = sensorOfType(802);
    lRefused->setCommunication(lOther.communication);
    lRefused->setPort(2);

    BlockFixture lFixture;
    auto lFirst = sensorOfType(800);
    ASSERT_EQ(lFixture.block.setSensor(lFirst, 1), 2);
    // Drops the input setting of lFirst, so that the check below sees just the refused attempt.
    lFixture.script->sent.clear();
    EXPECT_EQ(lFixture.block.setSensor(lRefused, 1), -1);
    EXPECT_EQ(lFixture.block.getSensor(1), lFirst);
    EXPECT_TRUE(lFixture.script->sent.empty());

    // Setting the type again makes the sensor send, which reveals what it is attached to: the
    // telegram lands in lOther and carries port 2. The exact list also shows that
    // setCommunication() and setPort() sent nothing themselves.
    EXPECT_EQ(lRefused->setSensorType(802), 2);
    EXPECT_EQ(lOther.script->sent, (std::vector<Bytes>{{0x00, 0x05, 0x02, 0x01, 0x20}}));
}

TEST(SensorRegistryTest, ReadSensorForwardsTheReading) {
    BlockFixture lFixture;
    // The reading is the single byte at offset 11. Its neighbours are 0xC3, so a wider or shifted
    // read would not give 1.
    lFixture.script->responder = replyWith(replyPayload(15, {{11, 0x01}}, 0xC3));
    ASSERT_EQ(lFixture.block.setSensor(sensorOfType(802), 1), 2);
    EXPECT_EQ(lFixture.block.readSensor(1), 1);
    // Looks at the last telegram, because the input setting from attaching comes before it.
    EXPECT_EQ(lFixture.script->sent.back(), (Bytes{0x00, 0x07, 0x01}));
}

TEST(SensorRegistryTest, EmptyPortsRefuseWithoutSending) {
    BlockFixture lFixture;
    EXPECT_EQ(lFixture.block.readSensor(0), -1);
    EXPECT_EQ(lFixture.block.remSensor(0), -1);
    EXPECT_EQ(lFixture.block.getSensor(0), nullptr);
    EXPECT_EQ(lFixture.block.getRotationCount(0), -1);
    EXPECT_EQ(lFixture.block.remMotor(0), -1);
    EXPECT_EQ(lFixture.block.getMotor(0), nullptr);
    EXPECT_TRUE(lFixture.script->sent.empty());
}

TEST(SensorRegistryTest, RemovedSensorStillReadsDirectly) {
    BlockFixture lFixture;
    auto lSensor = sensorOfType(802);
    ASSERT_EQ(lFixture.block.setSensor(lSensor, 0), 2);
    EXPECT_EQ(lFixture.block.remSensor(0), 1);
    EXPECT_EQ(lFixture.block.getSensor(0), nullptr);
    EXPECT_EQ(lFixture.block.readSensor(0), -1);
    lFixture.script->sent.clear();
    lSensor->getValue();
    EXPECT_EQ(lFixture.script->sent, (std::vector<Bytes>{{0x00, 0x07, 0x00}}));
}

TEST(MotorRegistryTest, AttachingSendsNothingAndATakenPortRefuses) {
    BlockFixture lFixture;
    auto lFirst = std::make_shared<Ostrel::Motor>();
    EXPECT_EQ(lFixture.block.setMotor(lFirst, 0), 1);
    EXPECT_EQ(lFixture.block.setMotor(std::make_shared<Ostrel::Motor>(), 0), -1);
    // Attaching the very motor that already holds the port is refused too, not treated as a
    // success.
    EXPECT_EQ(lFixture.block.setMotor(lFirst, 0), -1);
    EXPECT_EQ(lFixture.block.setMotor(nullptr, 1), -1);
    EXPECT_EQ(lFixture.block.getMotor(0), lFirst);
    EXPECT_EQ(lFixture.block.getMotor(1), nullptr);
    EXPECT_TRUE(lFixture.script->sent.empty());
    lFirst->moveForward(10);
    EXPECT_EQ(lFixture.script->sent, (std::vector<Bytes>{kForward10Port0}));
}

TEST(MotorRegistryTest, RotationCountForwardsToTheMotor) {
    BlockFixture lFixture;
    lFixture.script->responder =
        replyWith(replyPayload(24, {{20, 0xD4}, {21, 0xFE}, {22, 0xFF}, {23, 0xFF}}, 0x7E));
    ASSERT_EQ(lFixture.block.setMotor(std::make_shared<Ostrel::Motor>(), 2), 1);
    EXPECT_EQ(lFixture.block.getRotationCount(2), -300);
    EXPECT_EQ(lFixture.script->sent, (std::vector<Bytes>{{0x00, 0x06, 0x02}}));
}

TEST(MotorRegistryTest, RemovedMotorStillMovesDirectly) {
    BlockFixture lFixture;
    auto lMotor = std::make_shared<Ostrel::Motor>();
    ASSERT_EQ(lFixture.block.setMotor(lMotor, 0), 1);
    EXPECT_EQ(lFixture.block.remMotor(0), 1);
    EXPECT_EQ(lFixture.block.getMotor(0), nullptr);
    EXPECT_EQ(lFixture.block.getRotationCount(0), -1);
    EXPECT_TRUE(lFixture.script->sent.empty());
    EXPECT_EQ(lMotor->moveForward(10), 1);
    EXPECT_EQ(lFixture.script->sent, (std::vector<Bytes>{kForward10Port0}));
}

// Motors and sensors are looked up separately, so port 1 can hold one of each.
TEST(PortRegistryTest, MotorAndSensorShareANumber) {
    BlockFixture lFixture;
    auto lMotor = std::make_shared<Ostrel::Motor>();
    auto lSensor = sensorOfType(802);
    EXPECT_EQ(lFixture.block.setMotor(lMotor, 1), 1);
    EXPECT_EQ(lFixture.block.setSensor(lSensor, 1), 2);
    EXPECT_EQ(lFixture.block.getMotor(1), lMotor);
    EXPECT_EQ(lFixture.block.getSensor(1), lSensor);
}

// Two Blocks can take the same motor, but the motor holds a single transport and port. The second
// setMotor() replaces both: the move goes out on lSecond with port 0, not on lFirst with port 2.
TEST(PortRegistryTest, TheLastAttachmentSetsTransportAndPort) {
    BlockFixture lFirst;
    BlockFixture lSecond;
    auto lMotor = std::make_shared<Ostrel::Motor>();
    ASSERT_EQ(lFirst.block.setMotor(lMotor, 2), 1);
    ASSERT_EQ(lSecond.block.setMotor(lMotor, 0), 1);
    lMotor->moveForward(10);
    EXPECT_TRUE(lFirst.script->sent.empty());
    EXPECT_EQ(lSecond.script->sent, (std::vector<Bytes>{kForward10Port0}));
}

// The Block, the motor and the sensor each hold a share of the transport. Leaving the inner scope
// drops the first, lMotor.reset() the second and lSensor.reset() the last, which is when destroyed
// goes from 0 to 1.
TEST(PortRegistryTest, DevicesOutliveTheBlockAndTheTransportGoesWithTheLastShare) {
    auto lTransport = makeScriptedTransport();
    auto lScript = lTransport.script;
    auto lMotor = std::make_shared<Ostrel::Motor>();
    auto lSensor = sensorOfType(802);
    {
        // Moved in, because a share kept by this test would hold the transport alive to the end.
        Ostrel::Block lBlock(std::move(lTransport.communication));
        ASSERT_EQ(lBlock.setMotor(lMotor, 0), 1);
        ASSERT_EQ(lBlock.setSensor(lSensor, 0), 2);
    }
    EXPECT_EQ(lScript->destroyed, 0);
    lScript->sent.clear();
    EXPECT_EQ(lMotor->moveForward(10), 1);
    EXPECT_EQ(lScript->sent, (std::vector<Bytes>{kForward10Port0}));

    lMotor.reset();
    EXPECT_EQ(lScript->destroyed, 0);
    lSensor->getValue();
    EXPECT_EQ(lScript->sent.size(), 2u);
    lSensor.reset();
    EXPECT_EQ(lScript->destroyed, 1);
}

} // namespace
