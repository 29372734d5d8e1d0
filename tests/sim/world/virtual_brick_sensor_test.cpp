// Sensor readings, valid-flag delays and the I2C port with the ultrasonic sensor, on a stepped
// clock.
#include "sim_fixture.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using OstrelTest::SimBrick;
using Bytes = std::vector<std::uint8_t>;

// Sends SETINPUTMODE (0x05) with 0x80 as the first byte, so the brick sends no reply and an error
// would not show here. The port counts from 0 on the wire but from 1 in the world lines: port 1
// here is the port of "plug 2".
void setInput(SimBrick& vSim, std::uint8_t vPort, std::uint8_t vType, std::uint8_t vMode) {
    vSim.ask({0x80, 0x05, vPort, vType, vMode});
}

struct Reading {
    bool valid;
    unsigned raw;
    unsigned normalized;
    int scaled;
};

// Asks for GETINPUTVALUES (0x07) and picks fields from the 16-byte reply: the valid flag at byte
// 4, then raw, normalized and scaled from bytes 8, 10 and 12. Each is two bytes, low byte first,
// so 0xFF 0x03 gives 255 + 3 * 256 = 1023. Scaled is a signed 16-bit number, hence the cast before
// it widens to int.
Reading read(SimBrick& vSim, std::uint8_t vPort) {
    const Bytes lReply = vSim.ask({0x00, 0x07, vPort});
    EXPECT_EQ(lReply.size(), 16u);
    const auto lU16 = [&](std::size_t vAt) { return lReply[vAt] | (lReply[vAt + 1] << 8); };
    return {lReply[4] == 1, static_cast<unsigned>(lU16(8)), static_cast<unsigned>(lU16(10)),
            static_cast<std::int16_t>(lU16(12))};
}

// Applies one world line, for which an empty answer means it was taken. ASSERT_EQ needs a void
// function and returns from this helper alone, so after a refused line the calling test is marked
// failed but runs on.
void world(SimBrick& vSim, const char* vLine) {
    ASSERT_EQ(Sim::applyWorldCommand(vSim.brick, vLine), "") << vLine;
}

// One sensor type with the time its valid flag takes to come back. The type byte goes to
// SETINPUTMODE, the device word into the plug line, and the two have to match for the flag to come
// back.
struct ValidCase {
    const char* name;
    const char* device;
    std::uint8_t type;
    int settleMs;
};

class ValidFlag : public testing::TestWithParam<ValidCase> {};

// Pins the settle time to the millisecond from both sides: for 20 ms the flag must still be clear
// at 19 and set at 20. This works because the clock moves only when the test calls wait, so the
// reads themselves take no time.
TEST_P(ValidFlag, ReturnsAfterTheTypesSettleTime) {
    SimBrick lSim;
    world(lSim, (std::string("plug 2 ") + GetParam().device).c_str());
    setInput(lSim, 1, GetParam().type, 0x80);
    EXPECT_FALSE(read(lSim, 1).valid);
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
                             return vInfo.param.name;
                         });

// The 5000 ms wait is far beyond the 400 ms a color type needs, so the clear flag comes from the
// wrong device and not from settling. Once a color sensor is plugged in, the flag is set with no
// new setInput and no further wait.
TEST(SensorReadings, ColorTypeWithoutColorSensorNeverBecomesValid) {
    SimBrick lSim;
    world(lSim, "plug 1 light");
    setInput(lSim, 0, 0x0D, 0x80);
    lSim.wait(5000);
    EXPECT_FALSE(read(lSim, 0).valid);
    world(lSim, "plug 1 color");
    EXPECT_TRUE(read(lSim, 0).valid);
}

// Port 1 reads in boolean mode (0x20), the other three in percent mode (0x80). World changes show
// in the next read without any wait; a change of type has to settle first.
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
    // The longest settle time among these types is the color sensor's 400 ms, so one wait covers
    // all four ports.
    lSim.wait(400);

    EXPECT_EQ(read(lSim, 0).scaled, 0);
    world(lSim, "press 1");
    EXPECT_EQ(read(lSim, 0).scaled, 1);

    // The first level is what the sensor reads with its lamp on (type 0x05), the second what it
    // reads with the lamp off (type 0x06). Switching the type below therefore moves the reading
    // from 60 to 20.
    world(lSim, "light 2 60 20");
    EXPECT_EQ(read(lSim, 1).scaled, 60) << "the world is set in what percent mode reads";
    EXPECT_TRUE(lSim.brick.isLampOn(1));
    setInput(lSim, 1, 0x06, 0x80);
    // The lamp follows the new type at once, while the reading has to wait for the valid flag.
    EXPECT_FALSE(lSim.brick.isLampOn(1));
    // Until the valid flag is back, the port still reports what it read under the old type.
    const Reading lSettling = read(lSim, 1);
    EXPECT_FALSE(lSettling.valid);
    EXPECT_EQ(lSettling.scaled, 60);
    lSim.wait(20);
    EXPECT_EQ(read(lSim, 1).scaled, 20);

    world(lSim, "sound 3 40");
    EXPECT_EQ(read(lSim, 2).scaled, 40);

    world(lSim, "color 4 yellow");
    // In type 0x0D the scaled value is a color number, 4 for yellow and 5 for red, not a level.
    // The 70 set with red shows up only after the change to type 0x0E.
    EXPECT_EQ(read(lSim, 3).scaled, 4);
    world(lSim, "color 4 red 70");
    EXPECT_EQ(read(lSim, 3).scaled, 5);
    setInput(lSim, 3, 0x0E, 0x80);
    lSim.wait(400);
    EXPECT_EQ(read(lSim, 3).scaled, 70);
    EXPECT_TRUE(lSim.brick.isLampOn(3));
}

// What the brick reports for an A/D reading under each type and mode: the switch's normalized
// value is its A/D reading; light, sound and the color sensor's lamp modes map their sensor's
// span onto 0-1023 with the input module's constants (light from 200 over 68 %, sound from 162
// over 83 %, both turned so that more reads higher; color lamp from 71 over 93 %); raw mode
// scales to the normalized value, boolean mode is 1 at or below 460.
struct NormalizedCase {
    const char* name;
    const char* device; ///< What is plugged in; "" for nothing.
    const char* scene;  ///< A world line, or "" for none.
    std::uint8_t type;
    std::uint8_t mode;
    // The expected raw, normalized and scaled values. The test does not compare the valid member
    // in here; it expects a valid reading in every case.
    Reading brick;
};

class Normalization : public testing::TestWithParam<NormalizedCase> {};

// Sets up one device and scene on port 1, lets 400 ms pass so that even the slowest type has
// settled, then compares all three values. Checking raw as well as normalized tells a wrong sensor
// reading from a wrong conversion.
TEST_P(Normalization, AsTheInputModuleComputesIt) {
    SimBrick lSim;
    // Without a device the plug line is left out altogether, since "plug 1" with no device word is
    // refused. The port then stays as a new brick has it.
    if (*GetParam().device != '\0') {
        world(lSim, (std::string("plug 1 ") + GetParam().device).c_str());
    }
    if (*GetParam().scene != '\0') {
        world(lSim, GetParam().scene);
    }
    setInput(lSim, 0, GetParam().type, GetParam().mode);
    lSim.wait(400);
    const Reading lReading = read(lSim, 0);
    const Reading& lBrick = GetParam().brick;
    EXPECT_TRUE(lReading.valid);
    EXPECT_EQ(lReading.raw, lBrick.raw);
    EXPECT_EQ(lReading.normalized, lBrick.normalized);
    EXPECT_EQ(lReading.scaled, lBrick.scaled);
}

// Divisions drop the fraction. Dark light reads 754: (754 - 200) * 100 / 68 gives 814, turned
// around 1023 - 814 = 209, and as a percentage 209 * 100 / 1023 = 20. In boolean mode 209 is at or
// below 460, so it reads 1, while the bright 823 reads 0. The color lamp is not turned: (646 - 71)
// * 100 / 93 = 618.
INSTANTIATE_TEST_SUITE_P(
    FirmwareConstants, Normalization,
    testing::Values(
        NormalizedCase{"TouchReleasedRaw", "touch", "", 0x01, 0x00, {true, 1023, 1023, 1023}},
        NormalizedCase{"TouchPressedRaw", "touch", "press 1", 0x01, 0x00, {true, 183, 183, 183}},
        NormalizedCase{"TouchPressedBoolean", "touch", "press 1", 0x01, 0x20, {true, 183, 183, 1}},
        NormalizedCase{"TouchPressedPercent", "touch", "press 1", 0x01, 0x80, {true, 183, 183, 17}},
        NormalizedCase{"EmptyPortAsSwitch", "", "", 0x01, 0x20, {true, 1023, 1023, 0}},
        NormalizedCase{"BrightLightRaw", "light", "light 1 80", 0x05, 0x00, {true, 336, 823, 823}},
        NormalizedCase{"DarkLightRaw", "light", "light 1 20", 0x05, 0x00, {true, 754, 209, 209}},
        NormalizedCase{"DarkLightPercent", "light", "light 1 20", 0x05, 0x80, {true, 754, 209, 20}},
        NormalizedCase{"DarkLightBoolean", "light", "light 1 20", 0x05, 0x20, {true, 754, 209, 1}},
        NormalizedCase{
            "BrightLightBoolean", "light", "light 1 80", 0x05, 0x20, {true, 336, 823, 0}},
        NormalizedCase{
            "AmbientLightPercent", "light", "light 1 80 10", 0x06, 0x80, {true, 823, 107, 10}},
        NormalizedCase{"SoundDbRaw", "sound", "sound 1 50", 0x07, 0x00, {true, 583, 516, 516}},
        NormalizedCase{
            "LoudestSoundDbaRaw", "sound", "sound 1 100", 0x08, 0x00, {true, 162, 1023, 1023}},
        NormalizedCase{
            "ColorRedLampRaw", "color", "color 1 white 60", 0x0E, 0x00, {true, 646, 618, 618}}),
    [](const testing::TestParamInfo<NormalizedCase>& vInfo) { return vInfo.param.name; });

// Covers three ports that compute nothing from the A/D: one never given a type, one set back to
// type 0x00, and one set to a low-speed type. The first and last read 0, the middle one keeps what
// it had.
TEST(SensorReadings, APortThatComputesNothingKeepsItsValues) {
    SimBrick lSim;
    world(lSim, "plug 1 touch");
    world(lSim, "press 1");
    Reading lFresh = read(lSim, 0);
    EXPECT_EQ(lFresh.raw, 0u) << "no sensor type yet: nothing is computed";
    EXPECT_EQ(lFresh.normalized, 0u);
    EXPECT_EQ(lFresh.scaled, 0);

    setInput(lSim, 0, 0x01, 0x00);
    lSim.wait(20);
    EXPECT_EQ(read(lSim, 0).raw, 183u);
    setInput(lSim, 0, 0x00, 0x00);
    lSim.wait(20);
    // Released only after the type is cleared. Were the port still computing, raw would go to
    // 1023, so the 183 below shows that it stopped.
    world(lSim, "release 1");
    const Reading lLeft = read(lSim, 0);
    EXPECT_TRUE(lLeft.valid);
    EXPECT_EQ(lLeft.raw, 183u) << "no sensor: the switch's last values stay";
    EXPECT_EQ(lLeft.scaled, 183);

    world(lSim, "plug 2 ultrasonic");
    setInput(lSim, 1, 0x0B, 0x00);
    lSim.wait(20);
    const Reading lLowSpeed = read(lSim, 1);
    EXPECT_EQ(lLowSpeed.raw, 0u) << "a low-speed port's values come over I2C, not from the A/D";
    EXPECT_EQ(lLowSpeed.scaled, 0);
}

// The touch sensor's counting modes, one press or release at a time, each after the time given
// since the one before: the transition counter counts every change of the boolean, the period
// counter every press-and-release; after a counted change the next 100 ms are ignored, and a
// change in them is lost.
struct CountCase {
    const char* name;
    std::uint8_t mode;
    // Each time counts from the change before it, so {0, true}, {50, false}, {200, true} presses
    // at 0, releases at 50 and presses again at 250 ms. The first one counts from the reset.
    std::vector<std::pair<int, bool>> presses; ///< ms after the last, pressed
    int count;
};

class CountingModes : public testing::TestWithParam<CountCase> {};

// Resets the count after the settle time, so that the count starts from 0 with the switch released
// and just the listed changes can add to it. The scaled value is the count itself in these modes.
TEST_P(CountingModes, CountWhatTheFirmwareCounts) {
    SimBrick lSim;
    world(lSim, "plug 1 touch");
    setInput(lSim, 0, 0x01, GetParam().mode);
    lSim.wait(20);
    EXPECT_EQ(lSim.ask({0x00, 0x08, 0x00}), (Bytes{0x02, 0x08, 0x00})); // RESETINPUTSCALEDVALUE
    for (const auto& [lAfterMs, lPressed] : GetParam().presses) {
        lSim.wait(lAfterMs);
        world(lSim, lPressed ? "press 1" : "release 1");
    }
    lSim.wait(5);
    EXPECT_EQ(read(lSim, 0).scaled, GetParam().count);
}

// The ignored time includes its last millisecond: a release 100 ms after the press is lost, one at
// 101 ms counts. In PeriodsTwo the five changes make two full press-and-release pairs and one
// press left over, so the count is 2. In TransitionWithinDebounceIsLost the release at 50 ms is
// not made up for later, and the press at 250 ms brings the count to 2.
INSTANTIATE_TEST_SUITE_P(
    Touch, CountingModes,
    testing::Values(
        CountCase{"TransitionsPressAndRelease", 0x40, {{0, true}, {200, false}}, 2},
        CountCase{"TransitionsThreePresses",
                  0x40,
                  {{0, true}, {200, false}, {200, true}, {200, false}, {200, true}, {200, false}},
                  6},
        CountCase{"TransitionWithinDebounceIsLost", 0x40, {{0, true}, {50, false}, {200, true}}, 2},
        CountCase{"TransitionJustAfterDebounce", 0x40, {{0, true}, {101, false}}, 2},
        CountCase{"TransitionJustWithinDebounce", 0x40, {{0, true}, {100, false}}, 1},
        CountCase{"PeriodsPressAndRelease", 0x60, {{0, true}, {200, false}}, 1},
        CountCase{"PeriodsAPressAloneIsNone", 0x60, {{0, true}}, 0},
        CountCase{"PeriodsTwo",
                  0x60,
                  {{0, true}, {200, false}, {200, true}, {200, false}, {200, true}},
                  2},
        // The lost release leaves the edge count at two: the next release ends a period.
        CountCase{
            "PeriodWithLostRelease", 0x60, {{0, true}, {50, false}, {200, true}, {200, false}}, 1}),
    [](const testing::TestParamInfo<CountCase>& vInfo) { return vInfo.param.name; });

TEST(SensorReadings, ResetInputScaledValueStartsTheCountAgain) {
    SimBrick lSim;
    world(lSim, "plug 1 touch");
    setInput(lSim, 0, 0x01, 0x40);
    lSim.wait(20);
    world(lSim, "press 1");
    lSim.wait(200);
    world(lSim, "release 1");
    EXPECT_EQ(read(lSim, 0).scaled, 2);
    // Sent without asking for a reply, so the effect is checked through the next read.
    lSim.ask({0x80, 0x08, 0x00});
    const Reading lReset = read(lSim, 0);
    EXPECT_EQ(lReset.scaled, 0);
    EXPECT_EQ(lReset.raw, 1023u) << "raw and normalized are left as they are";
    // Passes the 100 ms that are ignored after the counted release; a press sooner than that would
    // be lost and the count would stay 0.
    lSim.wait(200);
    world(lSim, "press 1");
    EXPECT_EQ(read(lSim, 0).scaled, 1);
}

// Gives each test a fresh brick with the ultrasonic sensor on port 4, index 3 in telegrams, and a
// distance of 35. SetUp ends with the type just set, so a test has to wait 20 ms before the port
// takes a transfer.
class Ultrasonic : public testing::Test {
protected:
    void SetUp() override {
        world(lSim, "plug 4 ultrasonic");
        world(lSim, "distance 4 35");
        setInput(lSim, 3, 0x0B, 0x00);
    }
    // Builds an LSWRITE telegram from the I2C bytes, device address first, and the number of bytes
    // wanted back. For {0x02, 0x42} and 1 it sends 00 0F 03 02 01 02 42. Byte 2 of the reply says
    // whether the transfer was accepted, not how it ended; that comes from status() later.
    Bytes write(Bytes vData, std::uint8_t vReadLength) {
        Bytes lTelegram = {0x00, 0x0F, 0x03, static_cast<std::uint8_t>(vData.size()), vReadLength};
        lTelegram.insert(lTelegram.end(), vData.begin(), vData.end());
        return lSim.ask(lTelegram);
    }
    // The LSGETSTATUS reply holds the port's status in byte 2 and the number of bytes waiting in
    // byte 3. Asking does not take those bytes.
    Bytes status() { return lSim.ask({0x00, 0x0E, 0x03}); }
    // The LSREAD reply has 20 bytes: status in byte 2, count in byte 3 and 16 data bytes from byte
    // 4, filled up with zeros.
    Bytes readBack() { return lSim.ask({0x00, 0x10, 0x03}); }

    SimBrick lSim;
};

// Walks one transfer through the port's states: 0xE0 while the type settles, 0x00 when idle, 0x20
// while the transfer runs, and 0x00 again with a byte waiting. The transfer is still running after
// 5 ms and done by 8 ms.
TEST_F(Ultrasonic, TransactionSequence) {
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0xE0, 0x00})) << "valid flag still clear";
    EXPECT_EQ(write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0xE0}));
    lSim.wait(20);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x00, 0x00}));
    EXPECT_EQ(write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0x00}));
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x20, 0x00}));
    EXPECT_EQ(write({0x02, 0x42}, 1), (Bytes{0x02, 0x0F, 0xE0})) << "busy: never 0x20";
    lSim.wait(5);
    EXPECT_EQ(status()[2], 0x20);
    lSim.wait(3);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x00, 0x01}));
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

// Reads two 5-byte strings without an LSREAD between them, so the second has to land behind the
// first and the count reaches 10.
TEST_F(Ultrasonic, UnreadBytesAccumulateAndStringsRead) {
    lSim.wait(20);
    write({0x02, 0x08}, 5);
    lSim.wait(20);
    write({0x02, 0x10}, 5);
    lSim.wait(20);
    EXPECT_EQ(status()[3], 10);
    const Bytes lRead = readBack();
    EXPECT_EQ(lRead[3], 10);
    // The length of 10 is needed on the expected string, because the text holds a NUL after "LEGO"
    // at which a plain literal would end.
    EXPECT_EQ(std::string(lRead.begin() + 4, lRead.begin() + 14), std::string("LEGO\0Sonar", 10));
}

TEST_F(Ultrasonic, ContinuousRefreshAndOff) {
    lSim.wait(20);
    // Takes one full measurement: ask for a byte from register 0x42, give the transfer time to
    // end, and read it back. Each call moves the clock on by 10 ms, which counts toward the
    // sensor's 30 ms refresh.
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
    lSim.wait(10);
    world(lSim, "distance 4 12");
    // Over three refresh periods, so a sensor still measuring would have picked up the 12 by now.
    lSim.wait(100);
    EXPECT_EQ(lMeasure(), 80) << "off: no fresh readings";
    write({0x02, 0x41, 0x01}, 0); // single shot
    lSim.wait(10);
    EXPECT_EQ(lMeasure(), 12);
}

// LSWRITE is accepted under type 0x0A too, as the port is a low-speed one; the missing answer
// shows as 0xDD once the tries have run out. Setting type 0x0B and letting it settle is enough for
// the next transfer to work.
TEST_F(Ultrasonic, WithoutItsNineVoltsTheSensorDoesNotAnswer) {
    setInput(lSim, 3, 0x0A, 0x00);
    lSim.wait(20);
    EXPECT_EQ(write({0x02, 0x42}, 1)[2], 0x00);
    lSim.wait(30);
    EXPECT_EQ(status()[2], 0xDD);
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
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x20, 0x00}));
    // Four tries of 6 ms each end at 24 ms, so the transfer is still pending at 20 ms and has
    // failed at 25 ms.
    lSim.wait(5);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0xDD, 0x00}));
    EXPECT_EQ(readBack()[2], 0xDD);
    EXPECT_EQ(write({0x02, 0x42}, 1)[2], 0x00) << "a failed transfer leaves the port free";
}

TEST_F(Ultrasonic, WaitingBytesOutlastATypeChangeAndAReadWithoutReply) {
    lSim.wait(20);
    ASSERT_EQ(write({0x02, 0x42}, 1)[2], 0x00);
    lSim.wait(10);
    // Neither a new type nor LSREAD and LSGETSTATUS sent without the reply bit touch them.
    setInput(lSim, 3, 0x00, 0x00);
    setInput(lSim, 3, 0x0B, 0x00);
    lSim.wait(20);
    EXPECT_TRUE(lSim.ask({0x80, 0x10, 0x03}).empty());
    EXPECT_TRUE(lSim.ask({0x80, 0x0E, 0x03}).empty());
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x00, 0x01}));
    EXPECT_EQ(readBack()[4], 35);
    // A program's start, as its end, empties them.
    ASSERT_EQ(write({0x02, 0x42}, 1)[2], 0x00);
    lSim.wait(10);
    ASSERT_EQ(lSim.ask(OstrelTest::join({{0x00, 0x00}, OstrelTest::nameField("Demo.rxe")}))[2],
              0x00);
    // Configured and settled again, the port answers 0x00, so the count of 0 speaks for an emptied
    // buffer and not for a port that refuses.
    setInput(lSim, 3, 0x0B, 0x00);
    lSim.wait(20);
    EXPECT_EQ(status(), (Bytes{0x02, 0x0E, 0x00, 0x00}));
}

TEST_F(Ultrasonic, AfterABusErrorLsWriteIsTakenOnAnyPortType) {
    lSim.wait(20);
    ASSERT_EQ(write({0x04, 0x42}, 1)[2], 0x00);
    // Longer than the 24 ms that the four failing tries take, so the bus error is there before the
    // type changes.
    lSim.wait(40);
    ASSERT_EQ(status()[2], 0xDD);
    setInput(lSim, 3, 0x00, 0x00);
    EXPECT_EQ(write({0x02, 0x42}, 1)[2], 0x00);
    EXPECT_EQ(status()[2], 0xE0) << "the status still asks for a low-speed port";
    // Without a failed transfer before, an unconfigured port refuses.
    EXPECT_EQ(lSim.ask({0x00, 0x0F, 0x00, 0x02, 0x01, 0x02, 0x42})[2], 0xE0);
}

// LSREAD after a sequence of transfers (each LSWRITE followed by the brick time let pass): the
// bytes waiting are read even while a later transfer runs, and the read then answers 0x00; with
// nothing to read the port's status stands; after a bus error nothing is read, but the count
// says how many bytes wait.
struct Transfer {
    Bytes write;
    std::uint8_t readLength;
    // With 0 the transfer is still running when the next step comes; a transfer that another one
    // follows needs enough time to end, or the next LSWRITE is refused.
    int thenWaitMs;
};

struct LsReadCase {
    const char* name;
    std::vector<Transfer> transfers;
    std::uint8_t status;
    Bytes data;        ///< The count's bytes; the rest of the 16 are 0.
    Bytes statusAfter; ///< LSGETSTATUS's status and count after the read.
};

// Adds the parameter through WithParamInterface, since Ultrasonic already derives from
// testing::Test and TestWithParam would bring in that base a second time.
class LsRead : public Ultrasonic, public testing::WithParamInterface<LsReadCase> {};

// Runs the transfers, compares the whole LSREAD reply, then asks for the status to see what the
// read left behind. The data of a case can hold at most 16 bytes, as it is copied into a 20-byte
// reply from byte 4 on.
TEST_P(LsRead, AnswersAsTheBrick) {
    lSim.wait(20);
    for (const Transfer& lTransfer : GetParam().transfers) {
        ASSERT_EQ(write(lTransfer.write, lTransfer.readLength)[2], 0x00);
        lSim.wait(lTransfer.thenWaitMs);
    }
    Bytes lExpected(20, 0x00);
    lExpected[0] = 0x02;
    lExpected[1] = 0x10;
    lExpected[2] = GetParam().status;
    lExpected[3] = static_cast<std::uint8_t>(GetParam().data.size());
    std::copy(GetParam().data.begin(), GetParam().data.end(), lExpected.begin() + 4);
    EXPECT_EQ(readBack(), lExpected);
    const Bytes lStatus = status();
    EXPECT_EQ(Bytes(lStatus.begin() + 2, lStatus.end()), GetParam().statusAfter);
}

const Bytes kVendor{'L', 'E', 'G', 'O', 0};

// In PendingWithEarlierBytes the five bytes of the first transfer are handed out with 0x00, though
// the status afterwards is 0x20 for the second. In BusErrorCountsWhatWaits the five zeros stand
// for a count of 5 with no data, and the count of 5 in the later status shows that the bytes were
// not taken.
INSTANTIATE_TEST_SUITE_P(
    Statuses, LsRead,
    testing::Values(
        LsReadCase{"IdleWithBytes", {{{0x02, 0x42}, 1, 10}}, 0x00, {35}, {0x00, 0x00}},
        LsReadCase{"PendingWithNothingWaiting", {{{0x02, 0x42}, 1, 0}}, 0x20, {}, {0x20, 0x00}},
        LsReadCase{"PendingWithEarlierBytes",
                   {{{0x02, 0x08}, 5, 20}, {{0x02, 0x42}, 1, 0}},
                   0x00,
                   kVendor,
                   {0x20, 0x00}},
        LsReadCase{"BusErrorCountsWhatWaits",
                   {{{0x02, 0x08}, 5, 20}, {{0x04, 0x42}, 1, 40}},
                   0xDD,
                   Bytes(5, 0x00),
                   {0xDD, 0x05}}),
    [](const testing::TestParamInfo<LsReadCase>& vInfo) { return vInfo.param.name; });

TEST_F(Ultrasonic, ApproachBringsTheObstacleCloser) {
    world(lSim, "approach 4 A 20");
    // The last four bytes are the rotation limit, low byte first: 0x90 + 0x01 * 256 = 400.
    lSim.ask({0x80, 0x04, 0x00, 100, 0x01, 0, 0, 0x20, 0x90, 0x01, 0, 0}); // 400 degrees
    lSim.wait(3000);
    // The obstacle comes closer by 1 for every 20 degrees of motor A. The first check uses the
    // degrees the motor really turned, wherever it stopped; the second makes sure it moved at all,
    // as 400 degrees would leave 35 - 20 = 15.
    EXPECT_NEAR(lSim.brick.distance(3), 35 - lSim.brick.motor(0).tachoCount / 20.0, 0.1);
    EXPECT_LT(lSim.brick.distance(3), 16);
}

} // namespace
