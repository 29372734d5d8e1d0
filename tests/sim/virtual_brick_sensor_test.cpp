// Sensor readings, valid-flag delays and the I2C port with the ultrasonic sensor, on a stepped
// clock.
#include "sim_fixture.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

namespace {

using OstrelTest::SimBrick;
using Bytes = std::vector<std::uint8_t>;

// Configures input ports by telegram, changes the surroundings with world lines and decodes what
// the brick reports. The first half covers analog and colour sensors: setInput() clears the valid
// flag, time has to pass, and read() then shows the settled value. The Ultrasonic fixture covers
// the I2C port, where a write starts a transfer, status() follows it as the clock moves, and
// readBack() collects the bytes. Telegram ports count from zero and world lines from one, so "plug
// 2" belongs to port 1.
void setInput(SimBrick& vSim, std::uint8_t vPort, std::uint8_t vType, std::uint8_t vMode) {
    vSim.ask({0x80, 0x05, vPort, vType, vMode});
}

struct Reading {
    bool valid;
    unsigned raw;
    unsigned normalized;
    int scaled;
};

// Picks the fields out of the 16-byte reply: the valid flag at byte 4, then words stored low byte
// first at 8, 10 and 12. The last is taken as signed, so 0xFFFF would read as -1.
Reading read(SimBrick& vSim, std::uint8_t vPort) {
    const Bytes lReply = vSim.ask({0x00, 0x07, vPort});
    EXPECT_EQ(lReply.size(), 16u);
    const auto lU16 = [&](std::size_t vAt) { return lReply[vAt] | (lReply[vAt + 1] << 8); };
    return {lReply[4] == 1, static_cast<unsigned>(lU16(8)), static_cast<unsigned>(lU16(10)),
            static_cast<std::int16_t>(lU16(12))};
}

// A failed ASSERT leaves only this helper; the calling test carries on with the world unchanged by
// that line.
void world(SimBrick& vSim, const char* vLine) {
    ASSERT_EQ(Sim::applyWorldCommand(vSim.brick, vLine), "") << vLine;
}

struct ValidCase {
    const char* name;
    const char* device;
    std::uint8_t type;
    int settleMs;
};

class ValidFlag : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidFlag, ReturnsAfterTheTypesSettleTime) {
    SimBrick lSim;
    world(lSim, (std::string("plug 2 ") + GetParam().device).c_str());
    setInput(lSim, 1, GetParam().type, 0x80);
    EXPECT_FALSE(read(lSim, 1).valid);
    // One millisecond short of the settle time and then exactly on it, so a delay that is off by
    // one in either direction fails.
    lSim.wait(GetParam().settleMs - 1);
    EXPECT_FALSE(read(lSim, 1).valid);
    lSim.wait(1);
    EXPECT_TRUE(read(lSim, 1).valid);
    setInput(lSim, 1, GetParam().type, 0x80); // the same type again: back within 1 ms
    EXPECT_FALSE(read(lSim, 1).valid);
    lSim.wait(1);
    EXPECT_TRUE(read(lSim, 1).valid);
}

INSTANTIATE_TEST_SUITE_P(SteppedClock, ValidFlag,
                         testing::Values(ValidCase{"Touch", "touch", 0x01, 20},
                                         ValidCase{"Light", "light", 0x05, 20},
                                         ValidCase{"SoundDb", "sound", 0x07, 300},
                                         ValidCase{"SoundDba", "sound", 0x08, 300},
                                         ValidCase{"ColorFull", "color", 0x0D, 400},
                                         ValidCase{"ColorNone", "color", 0x11, 400},
                                         ValidCase{"Ultrasonic", "ultrasonic", 0x0B, 20}),
                         [](const testing::TestParamInfo<ValidCase>& vInfo) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the list and made of letters, digits or underscores.
                             return vInfo.param.name;
                         });

TEST(SensorReadings, ColorTypeWithoutColorSensorNeverBecomesValid) {
    SimBrick lSim;
    world(lSim, "plug 1 light");
    setInput(lSim, 0, 0x0D, 0x80);
    lSim.wait(5000);
    EXPECT_FALSE(read(lSim, 0).valid);
    // Plugging in the right sensor is enough: the settle time has long passed, so the flag is
    // expected without a new setInput() or wait.
    world(lSim, "plug 1 color");
    EXPECT_TRUE(read(lSim, 0).valid);
}

TEST(SensorReadings, ValuesFollowTheWorld) {
    SimBrick lSim;
    world(lSim, "plug 1 touch");
    world(lSim, "plug 2 light");
    world(lSim, "plug 3 sound");
    world(lSim, "plug 4 color");
    setInput(lSim, 0, 0x01, 0x20);
    setInput(lSim, 1, 0x05, 0x80);
    setInput(lSim, 2, 0x07, 0x80);
    setInput(lSim, 3, 0x0D, 0x80);
    // The colour type needs the longest, 400 ms, so after this all four ports are valid.
    lSim.wait(400);

    EXPECT_EQ(read(lSim, 0).scaled, 0);
    world(lSim, "press 1");
    const Reading lPressed = read(lSim, 0);
    EXPECT_EQ(lPressed.scaled, 1);
    EXPECT_LE(lPressed.normalized, 460u);

    // The first number is the light with the lamp on, the second the light without it; which one
    // is read depends on the sensor type set below.
    world(lSim, "light 2 60 20");
    const Reading lLamp = read(lSim, 1);
    EXPECT_EQ(lLamp.scaled, 59); // 613 * 100 / 1023: percent of full scale, rounded down
    EXPECT_EQ(lLamp.raw, 1023u - lLamp.normalized) << "light is inverted";
    EXPECT_TRUE(lSim.brick.isLampOn(1));
    setInput(lSim, 1, 0x06, 0x80);
    EXPECT_FALSE(lSim.brick.isLampOn(1));
    // Until the valid flag is back, the port still reports what it read under the old type.
    const Reading lSettling = read(lSim, 1);
    EXPECT_FALSE(lSettling.valid);
    EXPECT_EQ(lSettling.scaled, 59);
    lSim.wait(20);
    // The same rounding as above: 20 % of 1023 is cut to 204, which scales back to 19.9 and is cut
    // to 19. The later 39 and 69 come from 40 and 70 in the same way.
    EXPECT_EQ(read(lSim, 1).scaled, 19);

    world(lSim, "sound 3 40");
    EXPECT_EQ(read(lSim, 2).scaled, 39);
    world(lSim, "sound 3 90");
    EXPECT_GT(read(lSim, 2).scaled, 80) << "louder reads higher";

    world(lSim, "color 4 yellow");
    EXPECT_EQ(read(lSim, 3).scaled, 4);
    world(lSim, "color 4 red 70");
    EXPECT_EQ(read(lSim, 3).scaled, 5);
    // Switches the port from reporting a colour number to reporting brightness, so the 70 given
    // with red now counts. A new type has to settle again, hence the second wait.
    setInput(lSim, 3, 0x0E, 0x80);
    lSim.wait(400);
    EXPECT_EQ(read(lSim, 3).scaled, 69);
    EXPECT_TRUE(lSim.brick.isLampOn(3));
}

TEST(SensorReadings, RawModeReportsTheAdReading) {
    SimBrick lSim;
    world(lSim, "plug 1 touch");
    world(lSim, "press 1");
    setInput(lSim, 0, 0x01, 0x00);
    // Read without a wait, as the valid flag is not looked at here. In mode 0x00 the scaled value
    // is the raw one, and a pressed button pulls it low.
    const Reading lReading = read(lSim, 0);
    EXPECT_EQ(lReading.scaled, static_cast<int>(lReading.raw));
    EXPECT_LT(lReading.raw, 460u);
}

class Ultrasonic : public testing::Test {
protected:
    void SetUp() override {
        world(lSim, "plug 4 ultrasonic");
        world(lSim, "distance 4 35");
        // No wait follows, so each test starts with the valid flag clear and has to let 20 ms pass
        // before the port accepts a write.
        setInput(lSim, 3, 0x0B, 0x00);
    }
    // Starts a transfer and returns the brick's immediate answer, not the sensor's. The data
    // begins with the device address and the register; vReadLength is how many bytes the sensor is
    // to send back, 0 for a plain register write.
    Bytes write(Bytes vData, std::uint8_t vReadLength) {
        Bytes lTelegram = {0x00, 0x0F, 0x03, static_cast<std::uint8_t>(vData.size()), vReadLength};
        lTelegram.insert(lTelegram.end(), vData.begin(), vData.end());
        return lSim.ask(lTelegram);
    }
    // Byte 2 of the answer is the state of the transfer, byte 3 the number of bytes waiting.
    Bytes status() { return lSim.ask({0x00, 0x0E, 0x03}); }
    Bytes readBack() { return lSim.ask({0x00, 0x10, 0x03}); }

    SimBrick lSim;
};

TEST_F(Ultrasonic, TransactionSequence) {
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0xE0, 0x00})) << "valid flag still clear";
    EXPECT_EQ(write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0xE0}));
    lSim.wait(20);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0x00}));
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x20, 0x00}));
    EXPECT_EQ(write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0xE0})) << "busy: never 0x20";
    // Still pending after 5 ms and finished after 8 ms, with one byte ready.
    lSim.wait(5);
    EXPECT_EQ(status()[2], 0x20);
    lSim.wait(3);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x00, 0x01}));
    // The reply has a fixed 20 bytes: four of header, with the count in byte 3, then room for 16
    // data bytes padded with zeros.
    Bytes lExpected(20, 0x00);
    lExpected[0] = 0x02;
    lExpected[1] = 0x10;
    lExpected[3] = 1;
    lExpected[4] = 35;
    EXPECT_EQ(readBack(), lExpected);
    lExpected[3] = 0;
    lExpected[4] = 0;
    EXPECT_EQ(readBack(), lExpected) << "LSREAD empties the buffer";
}

TEST_F(Ultrasonic, UnreadBytesAccumulateAndStringsRead) {
    lSim.wait(20);
    write({0x02, 0x08}, 5);
    lSim.wait(20);
    write({0x02, 0x10}, 5);
    lSim.wait(20);
    EXPECT_EQ(status()[3], 10);
    const Bytes lRead = readBack();
    EXPECT_EQ(lRead[3], 10);
    // The length of 10 is given because the text holds a null byte: the first read ends with it,
    // and without the length the comparison string would stop there.
    EXPECT_EQ(std::string(lRead.begin() + 4, lRead.begin() + 14), std::string("LEGO\0Sonar", 10));
}

TEST_F(Ultrasonic, ContinuousRefreshAndOff) {
    lSim.wait(20);
    // One complete reading of the distance register. The 10 ms cover the transfer, and reading
    // back empties the buffer so the next call finds its own byte first.
    const auto lMeasure = [&] {
        write({0x02, 0x42}, 1);
        lSim.wait(10);
        return readBack()[4];
    };
    world(lSim, "distance 4 80");
    EXPECT_EQ(lMeasure(), 35) << "the reading is at most 30 ms old";
    lSim.wait(30);
    EXPECT_EQ(lMeasure(), 80);
    write({0x02, 0x41, 0x00}, 0); // off
    // The off command must reach the sensor before the obstacle moves; otherwise a refresh could
    // still pick up the 12.
    lSim.wait(10);
    world(lSim, "distance 4 12");
    lSim.wait(100);
    EXPECT_EQ(lMeasure(), 80) << "off: no fresh readings";
    write({0x02, 0x41, 0x01}, 0); // single shot
    lSim.wait(10);
    EXPECT_EQ(lMeasure(), 12);
}

TEST_F(Ultrasonic, WithoutItsNineVoltsTheSensorDoesNotAnswer) {
    setInput(lSim, 3, 0x0A, 0x00);
    lSim.wait(20);
    // The write is accepted although the sensor has no supply; the failure shows in the status
    // once the transfer has been tried.
    EXPECT_EQ(write({0x02, 0x42}, 1)[2], 0x00);
    lSim.wait(30);
    EXPECT_EQ(status()[2], 0xDD);
    // With the supply back, the next transfer succeeds, so the earlier error does not stick to the
    // port.
    setInput(lSim, 3, 0x0B, 0x00);
    lSim.wait(20);
    EXPECT_EQ(write({0x02, 0x42}, 1)[2], 0x00);
    lSim.wait(10);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x00, 0x01}));
}

TEST_F(Ultrasonic, NoDeviceAtTheAddressIsABusError) {
    lSim.wait(20);
    EXPECT_EQ(write({0x04, 0x42}, 1)[2], 0x00);
    // A good transfer of these bytes takes 6 ms; unacknowledged, it is tried 3 more times.
    lSim.wait(20);
    // Four attempts of 6 ms make 24 ms: pending at 20 ms, failed at 25 ms.
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x20, 0x00}));
    lSim.wait(5);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0xDD, 0x00}));
    EXPECT_EQ(readBack()[2], 0xDD);
    EXPECT_EQ(write({0x02, 0x42}, 1)[2], 0x00) << "a failed transfer leaves the port free";
}

TEST_F(Ultrasonic, ApproachBringsTheObstacleCloser) {
    world(lSim, "approach 4 A 20");
    lSim.ask({0x80, 0x04, 0x00, 100, 0x01, 0, 0, 0x20, 0x90, 0x01, 0, 0}); // 400 degrees
    lSim.wait(3000);
    // 20 degrees of motor A bring the obstacle one unit closer. The full 400 degrees take 20 off
    // the 35, and overshoot takes a little more, so the formula uses the actual count.
    EXPECT_NEAR(lSim.brick.distance(3), 35 - lSim.brick.motor(0).tachoCount / 20.0, 0.1);
    EXPECT_LT(lSim.brick.distance(3), 16);
}

} // namespace
