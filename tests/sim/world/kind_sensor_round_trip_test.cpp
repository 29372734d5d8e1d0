// Every sensor kind read through KindSensor against the in-process virtual brick: a change of
// what the world lets it sense is seen on the next reading.
#include <ostrel/dexter_imu.h>
#include <ostrel/hitechnic_gyro.h>
#include <ostrel/hitechnic_ir_link.h>
#include <ostrel/sensor_kinds.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A virtual brick on a manual clock with a transport linked to it in process.
struct LinkedBrick {
    std::shared_ptr<Sim::VirtualBrick> brick =
        std::make_shared<Sim::VirtualBrick>(std::make_shared<Sim::ManualClock>());
    std::shared_ptr<Comm::SerialCommunication> communication =
        std::make_shared<Comm::SerialCommunication>();

    LinkedBrick() { EXPECT_TRUE(communication->openLink(Sim::makeLink(brick))); }
};

struct RoundTrip {
    const char* kind;
    const char* plug;   ///< The catalogue sensor plugged into port 2.
    const char* before; ///< World line, then the first value read.
    int first;
    const char* after;
    int second;
    std::size_t field = 0; ///< Which of the reading's values is compared.
};

const RoundTrip kRoundTrips[] = {
    {"gyro", "gyro", "rate 2 0", 0, "rate 2 -120", -120},
    {"eopd", "eopd", "proximity 2 100", 100, "proximity 2 250", 250},
    {"eopd-long", "eopd", "proximity 2 100", 400, "proximity 2 300", 1023},
    {"angle", "angle", "angle 2 370", 10, "angle 2 -30", 330},
    {"angle", "angle", "angle 2 370", 370, "angle 2 -30", -30, 1},
    {"barometer", "barometer", "temperature 2 21.5", 215, "temperature 2 -3", -30, 1},
    {"barometer", "barometer", "pressure 2 1013.25", 101324, "pressure 2 900", 90000},
    // At power-up the thermometer measures in half degrees.
    {"temperature", "temperature", "temperature 2 21.5", 215, "temperature 2 -3.2", -35},
    {"distance", "distance", "distance 2 120", 120, "distance 2 1500", 1500},
    {"lineleader", "lineleader", "line 2 0", 0, "line 2 7", 70, 1},
    {"lineleader", "lineleader", "line 2 1", 1, "line 2 8", 128, 2},
    {"imu", "imu", "rate-x 2 40", 40, "rate-x 2 -120", -120},
    {"imu", "imu", "rate-y 2 10", 10, "rate-z 2 5", 10, 1},
    {"imu", "imu", "accel-z 2 1", 1000, "accel-z 2 -0.5", -500, 5},
};

TEST(KindSensorRoundTripTest, WorldChangeIsSeenOnTheNextReading) {
    for (const RoundTrip& lCase : kRoundTrips) {
        LinkedBrick lLinked;
        const auto& lBrick = lLinked.brick;
        const auto& lCommunication = lLinked.communication;
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, std::string("plug 2 ") + lCase.plug), "");
        const Ostrel::SensorKind* lKind = Ostrel::findSensorKind(lCase.kind);
        ASSERT_TRUE(lKind != nullptr && lKind->make != nullptr) << lCase.kind;
        auto lSensor = lKind->make(lCommunication, 1);
        ASSERT_TRUE(lSensor->connect()) << lCase.kind << ": " << lSensor->problem();
        Ostrel::SensorValues lValues;
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, lCase.before), "");
        ASSERT_TRUE(lSensor->read(lValues)) << lCase.kind;
        EXPECT_EQ(lValues.value[lCase.field], lCase.first) << lCase.kind;
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, lCase.after), "");
        ASSERT_TRUE(lSensor->read(lValues)) << lCase.kind;
        EXPECT_EQ(lValues.value[lCase.field], lCase.second) << lCase.kind;
    }
}

// An empty analog port reads full scale, as the brick's pulled-up input does: a gyro's reading
// cannot tell it from a fast turn, but calibrating while still can.
TEST(KindSensorRoundTripTest, GyroCalibrationRefusesAnEmptyPort) {
    LinkedBrick lLinked;
    const auto& lBrick = lLinked.brick;
    const auto& lCommunication = lLinked.communication;
    Ostrel::HiTechnicGyro lGyro(lCommunication, 0);
    EXPECT_EQ(lGyro.getRate(), 1023 - Ostrel::HiTechnicGyro::kTypicalOffset);
    EXPECT_FALSE(lGyro.calibrate(3));
    EXPECT_EQ(lGyro.offset(), Ostrel::HiTechnicGyro::kTypicalOffset);
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "plug 1 gyro"), "");
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "rate 1 -10"), "");
    EXPECT_TRUE(lGyro.calibrate(3));
    EXPECT_EQ(lGyro.offset(), 590);
}

// The chips answer with the scale their range registers set: a turn or a pull past the full
// scale reads as the full scale, a wider range reads it whole.
TEST(KindSensorRoundTripTest, ImuRangesSetTheChipsScale) {
    const struct {
        int gyroRange;
        int accelerometerRange;
        double rate;         ///< read for 800 °/s about x
        double acceleration; ///< read for -3 g along y
    } kRanges[] = {
        {250, 2, 32767 * 0.00875, -2},
        {500, 4, 32767 * 0.0175, -3},
        {2000, 8, 800, -3},
    };
    LinkedBrick lLinked;
    const auto& lBrick = lLinked.brick;
    const auto& lCommunication = lLinked.communication;
    for (const char* lLine : {"plug 3 imu", "rate-x 3 800", "accel-y 3 -3"}) {
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, lLine), "");
    }
    Ostrel::DexterImu lImu(lCommunication, 2);
    EXPECT_FALSE(lImu.setGyroRange(1000));
    EXPECT_FALSE(lImu.setAccelerometerRange(16));
    for (const auto& lRange : kRanges) {
        ASSERT_TRUE(lImu.setGyroRange(lRange.gyroRange)) << lImu.problem();
        ASSERT_TRUE(lImu.setAccelerometerRange(lRange.accelerometerRange));
        const auto lReading = lImu.getReading();
        ASSERT_TRUE(lReading.has_value()) << lRange.gyroRange;
        EXPECT_NEAR(lReading->rate[0], lRange.rate, 0.1) << lRange.gyroRange;
        EXPECT_NEAR(lReading->acceleration[1], lRange.acceleration, 0.05) << lRange.gyroRange;
        EXPECT_NEAR(lReading->acceleration[2], 1, 0.05) << "at rest, 1 g down";
    }
}

// What the IRLink sends, the virtual brick's receiver decodes; the world hears the last ones.
TEST(KindSensorRoundTripTest, IrLinkCommandsAreHeardAsAReceiverDecodesThem) {
    LinkedBrick lLinked;
    const auto& lBrick = lLinked.brick;
    const auto& lCommunication = lLinked.communication;
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "plug 1 irlink"), "");
    Ostrel::HiTechnicIrLink lLink(lCommunication, 0);
    using Ostrel::PfDirect;
    using Ostrel::PfOutput;
    ASSERT_TRUE(lLink.setMotor(1, PfOutput::A, 5)) << lLink.problem();
    ASSERT_TRUE(lLink.setMotor(4, PfOutput::B, -2));
    ASSERT_TRUE(lLink.brakeMotor(2, PfOutput::B));
    ASSERT_TRUE(lLink.setOutputs(3, PfDirect::Backward, PfDirect::Float));
    ASSERT_TRUE(lLink.setSpeeds(2, -7, 4));
    ASSERT_TRUE(lLink.setSpeeds(1, Ostrel::HiTechnicIrLink::kBrake, 0));
    EXPECT_EQ(lBrick->input(0).heard,
              (std::vector<std::string>{"channel 1 A forward 5", "channel 4 B backward 2",
                                        "channel 2 B brake", "channel 3 A backward B float",
                                        "channel 2 A backward 7 B forward 4",
                                        "channel 1 A brake B float"}));
    for (int lIndex = 0; lIndex < 10; ++lIndex) {
        ASSERT_TRUE(lLink.setMotor(1, PfOutput::A, lIndex % 8));
    }
    EXPECT_EQ(lBrick->input(0).heard.size(), 8u) << "the last few are kept";
    EXPECT_EQ(lBrick->input(0).heard.back(), "channel 1 A forward 1");
}

// Repeats are the same message (the toggle bit unchanged) written again, spaced as LEGO's
// transmitters space them: 5, 5, then 6 + 2 x channel message times of 16 ms start to start.
TEST(KindSensorRoundTripTest, IrLinkRepeatsEachCommandAtTransmitterGaps) {
    LinkedBrick lLinked;
    const auto& lBrick = lLinked.brick;
    ASSERT_EQ(Sim::applyWorldCommand(*lBrick, "plug 1 irlink"), "");
    Ostrel::HiTechnicIrLink lLink(lLinked.communication, 0);
    ASSERT_TRUE(lLink.setRepeats(5));
    const auto lBefore = lLinked.communication->brickTime();
    ASSERT_TRUE(lLink.setMotor(3, Ostrel::PfOutput::B, 2)) << lLink.problem();
    const auto lTaken = lLinked.communication->brickTime() - lBefore;
    EXPECT_EQ(lBrick->input(0).heard, std::vector<std::string>(5, "channel 3 B forward 2"));
    EXPECT_GE(lTaken, std::chrono::milliseconds(16 * (5 + 5 + 12 + 12)));
    const int lFirst = lLink.lastMessage();
    ASSERT_TRUE(lLink.setRepeats(2));
    ASSERT_TRUE(lLink.setMotor(3, Ostrel::PfOutput::B, 2));
    // The toggle bit, and with it the check, changes once per command, not per repeat.
    EXPECT_EQ(lLink.lastMessage(), lFirst ^ 0x8008);
    EXPECT_EQ(lBrick->input(0).heard.size(), 7u);
}

TEST(KindSensorRoundTripTest, WorldLinesNeedTheSensorThatSensesThem) {
    Sim::VirtualBrick lBrick(std::make_shared<Sim::ManualClock>());
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "rate 1 10"), "") << "nothing plugged in";
    EXPECT_EQ(Sim::applyWorldCommand(lBrick, "plug 1 gyro"), "");
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "rate 1 5000"), "") << "out of range";
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "proximity 1 10"), "") << "not the gyro's";
    EXPECT_EQ(Sim::applyWorldCommand(lBrick, "rate 1 -33"), "");
    const Sim::InputReading lInput = lBrick.input(0);
    EXPECT_EQ(lInput.device, Sim::Device::Model);
    EXPECT_EQ(lInput.model, "gyro");
    ASSERT_EQ(lInput.sensed.size(), 1u);
    EXPECT_EQ(lInput.sensed[0].value, -33);
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "plug 1 nosuch").find("gyro"), std::string::npos)
        << "the catalogue is listed";
    // Three axes in one line, each in its quantity's range.
    EXPECT_EQ(Sim::applyWorldCommand(lBrick, "plug 1 imu"), "");
    EXPECT_EQ(Sim::applyWorldCommand(lBrick, "accel 1 0.5 -1 2"), "");
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "accel 1 0 0 9"), "") << "past 8 g";
    EXPECT_NE(Sim::applyWorldCommand(lBrick, "rate 1 10"), "") << "three axes wanted";
    const Sim::InputReading lImu = lBrick.input(0);
    ASSERT_EQ(lImu.sensed.size(), 6u);
    EXPECT_EQ(lImu.sensed[3].value, 0.5);
    EXPECT_EQ(lImu.sensed[4].value, -1);
    EXPECT_EQ(lImu.sensed[5].value, 2);
}

} // namespace
