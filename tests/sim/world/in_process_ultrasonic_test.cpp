// The ultrasonic reading against the in-process virtual brick on a manual clock, over exchange
// times from an instant link to a slow USB one.
#include "protocol/i2c_transaction.h"

#include <ostrel/ostrel.h>
#include <ostrel/sim/in_process_link.h>
#include <ostrel/sim/world_command.h>

#include "counting_link.h"

#include <gtest/gtest.h>

namespace {

constexpr int kSonarPort = 3;

class UltrasonicOnTheBrick : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        auto lCommunication = std::make_shared<Comm::SerialCommunication>();
        // The LS requests, each counted: LSWRITE, LSGETSTATUS, LSREAD.
        std::unique_ptr<Comm::Link> lLink =
            Sim::makeLink(lBrick, std::chrono::microseconds(GetParam()));
        for (const std::uint8_t lOpcode : {0x0F, 0x0E, 0x10}) {
            lLink =
                std::make_unique<OstrelTest::CountingLink>(std::move(lLink), lOpcode, lLsRequests);
        }
        ASSERT_TRUE(lCommunication->openLink(std::move(lLink)));
        lBlock = std::make_unique<Ostrel::Block>(lCommunication);
        world("plug 4 ultrasonic");
        world("distance 4 42");
        lSonar->setSensorType(Ostrel::SensorType::kUltrasonic);
        ASSERT_EQ(lBlock->setSensor(lSonar, kSonarPort), 2);
    }
    void world(const std::string& vLine) {
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick, vLine), "") << vLine;
    }
    // The reading, and the brick's time it took.
    std::pair<int, std::chrono::microseconds> timedReading() {
        const auto lStart = lClock->now();
        const int lValue = lSonar->getValue();
        return {lValue, lClock->now() - lStart};
    }

    std::shared_ptr<Sim::ManualClock> lClock = std::make_shared<Sim::ManualClock>();
    std::shared_ptr<Sim::VirtualBrick> lBrick = std::make_shared<Sim::VirtualBrick>(lClock);
    std::unique_ptr<Ostrel::Block> lBlock;
    std::shared_ptr<Ostrel::Sensor> lSonar = std::make_shared<Ostrel::Sensor>();
    int lLsRequests = 0;
};

TEST_P(UltrasonicOnTheBrick, EveryReadingShowsTheWorldAsItIsNow) {
    EXPECT_EQ(lSonar->getValue(), 42) << "the port's settling is waited out";
    for (const int lDistance : {15, 80, 3, 255, 200, 200, 17}) {
        world("distance 4 " + std::to_string(lDistance));
        lClock->pass(std::chrono::milliseconds(30)); // the sensor measures every 30 ms
        lLsRequests = 0;
        const auto [lValue, lTook] = timedReading();
        EXPECT_EQ(lValue, lDistance);
        // One transfer of about 6 ms on the bus, asked about once it has had its time: the
        // write, one status, the read.
        EXPECT_LE(lTook, std::chrono::milliseconds(8) + 4 * std::chrono::microseconds(GetParam()));
        EXPECT_LE(lLsRequests, 3);
    }
}

TEST_P(UltrasonicOnTheBrick, NoSensorAnsweringIsABusErrorAtOnce) {
    lClock->pass(std::chrono::milliseconds(30));
    world("unplug 4");
    const auto [lValue, lTook] = timedReading();
    EXPECT_EQ(lValue, -1);
    // The firmware tries an unacknowledged transfer three times more, about 6 ms each.
    EXPECT_LT(lTook, std::chrono::milliseconds(32));
}

TEST_P(UltrasonicOnTheBrick, ARefusedPortGivesNoReadingAtOnce) {
    auto lOutOfRange = std::make_shared<Ostrel::Sensor>();
    lOutOfRange->setSensorType(Ostrel::SensorType::kUltrasonic);
    lBlock->setSensor(lOutOfRange, 4);
    const auto lStart = lClock->now();
    EXPECT_EQ(lOutOfRange->getValue(), -1);
    EXPECT_LE(lClock->now() - lStart, std::chrono::microseconds(GetParam()));
    EXPECT_EQ(lBlock->getCommunication()->lastOutcome().brickStatus, 0xC0);
}

TEST_P(UltrasonicOnTheBrick, APortNeverSetUpForI2cIsGivenUpWithinTheTime) {
    // Another sensor object sets the port to a touch sensor's type: LS requests get 0xE0 for
    // good, as while the port settles.
    Ostrel::Sensor lTouch;
    lTouch.setCommunication(lBlock->getCommunication());
    lTouch.setPort(kSonarPort);
    lTouch.setSensorType(Ostrel::SensorType::kTouch);
    const auto [lValue, lTook] = timedReading();
    EXPECT_EQ(lValue, -1);
    EXPECT_LE(lTook, Ostrel::I2c::kGiveUpAfter + std::chrono::microseconds(GetParam()));
    EXPECT_GE(lTook, Ostrel::I2c::kGiveUpAfter - std::chrono::milliseconds(5));
}

TEST_P(UltrasonicOnTheBrick, AnEarlierTransfersBusErrorIsNotTheNextOnes) {
    // Nothing answers at 0x10: the port keeps the bus error until a new transfer starts.
    Ostrel::I2cDevice lNobody(lBlock->getCommunication(), kSonarPort, 0x10);
    std::uint8_t lByte = 0;
    ASSERT_FALSE(lNobody.readRegisters(0x00, &lByte, 1));
    // Setting the port up again (as every new sensor object does) makes it settle, so the next
    // write may be refused as not ready while the status still tells of the old error.
    Ostrel::I2cDevice lSonarDevice(lBlock->getCommunication(), kSonarPort);
    ASSERT_TRUE(lSonarDevice.setUpPort());
    ASSERT_TRUE(lSonarDevice.readRegisters(0x42, &lByte, 1));
    EXPECT_EQ(lByte, 42);
}

INSTANTIATE_TEST_SUITE_P(ExchangeTimes, UltrasonicOnTheBrick, testing::Values(0, 200, 1000, 3000),
                         [](const testing::TestParamInfo<int>& vInfo) {
                             return std::to_string(vInfo.param) + "us";
                         });

} // namespace
