// The HiTechnic sensors, the generic I2C device and the sensor detail calls against the
// in-process virtual brick on a manual clock.
#include <ostrel/hitechnic_sensors.h>
#include <ostrel/ostrel.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

namespace {

// Drives the sensor classes through a real SerialCommunication into a virtual brick, with no
// hardware. Each test describes the surroundings with text lines to world(), then checks what a
// sensor object reads back over the link opened in SetUp(). Ports count from 1 in the world lines
// and from 0 in the constructors, so "plug 3" goes with port 2. Clock, brick and link are built
// anew for every test, so no plugged sensor or elapsed time carries over.
class OnTheBrick : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lCommunication->openLink(Sim::makeLink(lBrick))); }
    // An accepted line gives an empty string, otherwise the text shows in the failure. ASSERT_EQ
    // returns from this helper only, so the calling test runs on after a refused line.
    void world(const std::string& vLine) {
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, vLine), "") << vLine;
    }

    // Must stay declared ahead of lBrick, whose initializer takes this clock: members are
    // initialized in order of declaration.
    std::shared_ptr<Sim::ManualClock> lClock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
    std::shared_ptr<Comm::SerialCommunication> lCommunication =
        std::make_shared<Comm::SerialCommunication>();
};

TEST_F(OnTheBrick, CompassFollowsTheHeading) {
    world("plug 1 compass");
    Ostrel::HiTechnicCompass lCompass(lCommunication, 0);
    ASSERT_TRUE(lCompass.connect()) << lCompass.problem();
    EXPECT_EQ(lCompass.identity()->vendor, "HiTechnc");
    // 359 does not fit in one byte, so the list also covers headings that need more than the low
    // byte.
    for (const int lHeading : {0, 1, 90, 181, 359}) {
        world("heading 1 " + std::to_string(lHeading));
        EXPECT_EQ(lCompass.getHeading(), lHeading);
    }
    EXPECT_TRUE(lCompass.startCalibration());
    EXPECT_TRUE(lCompass.stopCalibration());
}

TEST_F(OnTheBrick, AccelerometerReadsTwoHundredToTheG) {
    world("plug 2 accel");
    world("acceleration 2 0.5 -1 -2.56");
    Ostrel::HiTechnicAccelerometer lAccelerometer(lCommunication, 1);
    // No connect() comes first here: a reading on a fresh object has to work by itself.
    const auto lAcceleration = lAccelerometer.getAcceleration();
    ASSERT_TRUE(lAcceleration) << lAccelerometer.problem();
    // At 200 counts to the g, 0.5 g gives 100, -1 g gives -200 and -2.56 g gives -512.
    EXPECT_EQ(lAcceleration->x, 100);
    EXPECT_EQ(lAcceleration->y, -200);
    EXPECT_EQ(lAcceleration->z, -512);
}

TEST_F(OnTheBrick, IrSeekerFindsTheBall) {
    world("plug 3 irseeker");
    world("infrared 3 7 200");
    Ostrel::HiTechnicIrSeeker lSeeker(lCommunication, 2);
    for (const auto lLight :
         {Ostrel::HiTechnicIrSeeker::Light::Ac, Ostrel::HiTechnicIrSeeker::Light::Dc}) {
        const auto lSignal = lSeeker.getSignal(lLight);
        ASSERT_TRUE(lSignal) << lSeeker.problem();
        EXPECT_EQ(lSignal->direction, 7);
        EXPECT_EQ(lSignal->strengths[3], 200) << "the detector facing direction 7";
        // Index 3 for direction 7 fits direction = 2 x index + 1, so index 2 is the neighbour at
        // 5, which sees less, and index 0 at 1 sees nothing.
        EXPECT_LT(lSignal->strengths[2], 200);
        EXPECT_EQ(lSignal->strengths[0], 0);
    }
    // Direction 0 stands for no signal, and the reading still succeeds with that value.
    world("infrared 3 0");
    EXPECT_EQ(lSeeker.getSignal()->direction, 0);
}

TEST_F(OnTheBrick, ColorSensorSeesTheColor) {
    world("plug 4 color-hitechnic");
    Ostrel::HiTechnicColor lColor(lCommunication, 3);
    struct Case {
        const char* rgb;
        int number;
    };
    for (const Case& lCase :
         {Case{"0 0 0", 0}, Case{"200 20 10", 8}, Case{"20 180 30", 4}, Case{"10 30 200", 3},
          Case{"220 220 0", 6}, Case{"230 230 230", 17}}) {
        world(std::string("rgb 4 ") + lCase.rgb);
        const auto lSample = lColor.getColor();
        ASSERT_TRUE(lSample) << lColor.problem();
        EXPECT_EQ(lSample->colorNumber, lCase.number) << lCase.rgb;
    }
    world("rgb 4 200 100 50");
    const auto lSample = lColor.getColor();
    EXPECT_EQ(lSample->red, 200);
    EXPECT_EQ(lSample->green, 100);
    EXPECT_EQ(lSample->blue, 50);
    // White matches the mean of the three channels cut to a whole number: (200 + 100 + 50) / 3 =
    // 116.
    EXPECT_EQ(lSample->white, 116);
}

TEST_F(OnTheBrick, EachSensorRefusesAnotherDevice) {
    world("plug 1 accel");
    world("plug 2 ultrasonic");
    world("plug 3 compass");
    Ostrel::HiTechnicCompass lNotACompass(lCommunication, 0);
    // A refused device shows as -1 from a call returning int and as an empty optional from the
    // others, with the reason in problem().
    EXPECT_EQ(lNotACompass.getHeading(), -1);
    EXPECT_EQ(lNotACompass.problem(),
              "port 1 at address 0x02 has HiTechnc Accel., not a HiTechnic Compass");
    EXPECT_FALSE(lNotACompass.startCalibration());

    Ostrel::HiTechnicColor lSonar(lCommunication, 1);
    EXPECT_FALSE(lSonar.getColor());
    EXPECT_EQ(lSonar.problem(),
              "port 2 at address 0x02 has LEGO Sonar, not a HiTechnic Color sensor");

    // The compass on port 3 does not answer at the address the seeker asks, so the message is
    // about silence, not about a wrong identity.
    Ostrel::HiTechnicIrSeeker lNothingAtItsAddress(lCommunication, 2);
    EXPECT_FALSE(lNothingAtItsAddress.getSignal());
    EXPECT_NE(lNothingAtItsAddress.problem().find("no I2C device answered on port 3"),
              std::string::npos)
        << lNothingAtItsAddress.problem();

    // The plug is swapped under the same object, so connect() must identify the device afresh and
    // clear the old problem text.
    world("plug 1 compass");
    EXPECT_TRUE(lNotACompass.connect()) << "connect() checks again";
    EXPECT_EQ(lNotACompass.problem(), "");
}

TEST_F(OnTheBrick, ReadsTakeBusTime) {
    world("plug 1 compass");
    Ostrel::HiTechnicCompass lCompass(lCommunication, 0);
    ASSERT_TRUE(lCompass.connect());
    // Taken after connect(), so that the time spent on identification does not count towards the
    // reading.
    const auto lStart = lClock->now();
    lCompass.getHeading();
    // Address, register, address, two bytes at 1.5 ms each: 7.5 ms on the bus.
    EXPECT_GE(lClock->now() - lStart, std::chrono::microseconds(7500));
}

TEST_F(OnTheBrick, AnyI2cDeviceReadsAndWritesItsRegisters) {
    world("plug 2 ultrasonic");
    Ostrel::I2cDevice lDevice(lCommunication, 1);
    ASSERT_TRUE(lDevice.setUpPort());
    const auto lIdentity = lDevice.identify();
    ASSERT_TRUE(lIdentity);
    EXPECT_EQ(lIdentity->version, "V1.0");
    EXPECT_EQ(lIdentity->vendor, "LEGO");
    EXPECT_EQ(lIdentity->deviceType, "Sonar");
    ASSERT_TRUE(lDevice.writeRegister(0x41, 0x00)); // measuring off
    // Starts at a value other than the expected one, so a read that leaves it untouched cannot
    // pass.
    std::uint8_t lMode = 0xFF;
    ASSERT_TRUE(lDevice.readRegisters(0x41, &lMode, 1));
    EXPECT_EQ(lMode, 0x00);
    // Same port but another address, where nothing is plugged in; the port is already set up
    // through lDevice.
    Ostrel::I2cDevice lNobody(lCommunication, 1, 0x20);
    EXPECT_FALSE(lNobody.readRegisters(0x00, &lMode, 1)) << "a bus error";
}

TEST_F(OnTheBrick, AReadingAfterATypeChangeIsNotYetValid) {
    world("plug 1 sound");
    world("sound 1 40");
    Ostrel::Block lBlock(lCommunication);
    auto lSensor = std::make_shared<Ostrel::Sensor>();
    lSensor->setSensorType(Ostrel::SensorType::kSoundDb);
    lBlock.setSensor(lSensor, 0);
    // The clock has not been moved on since the type was set, so the brick still marks the reading
    // as not valid and the value is -1. Passing 300 ms below lets it become valid.
    EXPECT_EQ(lSensor->read().status, Ostrel::SensorReading::Status::NotYetValid);
    EXPECT_EQ(lSensor->read().value, -1);
    lClock->pass(std::chrono::milliseconds(300));
    const Ostrel::SensorReading lReading = lSensor->read();
    EXPECT_TRUE(lReading.isValid());
    EXPECT_EQ(lReading.value, lSensor->getValue());
    const auto lValues = lSensor->getInputValues();
    ASSERT_TRUE(lValues);
    EXPECT_EQ(lValues->type, 0x07);
    EXPECT_EQ(lValues->mode, 0x80);
    // The sound sensor's A/D reading, normalized from 162 over 83 % and turned, in percent.
    EXPECT_EQ(lValues->raw, 668);
    // (668 - 162) x 100 / 83 is 609 in whole numbers, and 1023 - 609 = 414. That is 40.4 % of
    // 1023, cut to the 40 set in the world line.
    EXPECT_EQ(lValues->normalized, 414);
    EXPECT_EQ(lValues->scaled, 40);
    EXPECT_TRUE(lSensor->resetScaledValue());

    Ostrel::Sensor lOutOfRange;
    lOutOfRange.setCommunication(lCommunication);
    // Ports run from 0 to 3, so 4 is the first one past the end.
    lOutOfRange.setPort(4);
    EXPECT_FALSE(lOutOfRange.getInputValues());
    EXPECT_FALSE(lOutOfRange.resetScaledValue());
    // The status is the brick's own, which shows that the request was sent and refused there, not
    // stopped on this side.
    EXPECT_EQ(lCommunication->lastOutcome().brickStatus, 0xC0);
}

} // namespace
