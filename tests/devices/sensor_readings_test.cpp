/*
 * Checks which telegrams an Ostrel::Sensor sends for a reading and what number it makes of the
 * replies. Most codes need one exchange, whose reply carries the value; code 805 needs a write,
 * status polls until a byte is ready, and then a read. A fixture ties the sensor to a scripted
 * link, the test sets the replies before asking for a value, and the list of sent telegrams is
 * compared afterwards. The give-up test runs on a manual clock, so it measures the brick's time
 * and not the host's.
 */
#include "clocked_script.h"
#include "protocol/i2c_transaction.h"
#include "reply_payload.h"
#include "scripted_link.h"

#include <ostrel/sensor.h>

#include <gtest/gtest.h>

#include <chrono>

#include <ostream>

#include <deque>
#include <memory>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyPayload;
using OstrelTest::replyWith;

namespace {

constexpr std::size_t kGetInputValuesReply = 15;
// Offset 2 holds the count of bytes received and the data starts at offset 3, so 16 data bytes end
// at offset 18 and the payload is 19 long.
constexpr std::size_t kLsReadReply = 19;

// The third byte is the port, the fourth counts the bytes that follow the fifth, and the fifth
// says how many are wanted back: here 2 go out and 1 is expected, while the sonar switches send 3
// and expect none.
const Bytes kAskDistance{0x00, 0x0F, 0x01, 0x02, 0x01, 0x02, 0x42};
const Bytes kGetStatus{0x00, 0x0E, 0x01};
const Bytes kRead{0x00, 0x10, 0x01};

// A sensor on port 1 with the given code, on a scripted transport whose script starts empty.
struct SensorFixture {
    explicit SensorFixture(int vSensorType) {
        sensor.setCommunication(transport.communication);
        // The code is set before the port on purpose: without a port it is only remembered and
        // nothing is sent. The other way round an input setting would go out first, and the tests
        // that compare the whole list of sent telegrams would fail. SonarFixture keeps the same
        // order.
        sensor.setSensorType(vSensorType);
        sensor.setPort(1);
    }
    OstrelTest::ScriptedTransport transport = makeScriptedTransport();
    Ostrel::Sensor sensor;
};

struct ReadingCase {
    const char* name;
    int sensorType;
    std::uint8_t low;  // reply offset 11
    std::uint8_t high; // reply offset 12
    int reading;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// type. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const ReadingCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class InputReadingTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(InputReadingTest, ReadsTheScaledValueAmongItsNeighbours) {
    SensorFixture lFixture(GetParam().sensorType);
    // Normalized value before, calibrated value after: both must stay out of the reading.
    lFixture.transport.script->responder = replyWith(
        replyPayload(kGetInputValuesReply, {{11, GetParam().low}, {12, GetParam().high}}, 0xC3));
    EXPECT_EQ(lFixture.sensor.getValue(), GetParam().reading);
    // One reading costs exactly one request, and its last byte is the port.
    ASSERT_EQ(lFixture.transport.script->sent.size(), 1u);
    EXPECT_EQ(lFixture.transport.script->sent[0], (Bytes{0x00, 0x07, 0x01}));
}

// The value is 16 bits, low byte first, and signed: 0x02 and 0x01 give 2 + 256 = 258, while 0xF6
// and 0xFF give 0xFFF6, which is -10. The touch code looks at the low byte alone, so a high byte
// of 0x7F still reads as 1.
INSTANTIATE_TEST_SUITE_P(Readings, InputReadingTest,
                         ::testing::Values(ReadingCase{"TouchPressed", 802, 0x01, 0x00, 1},
                                           ReadingCase{"TouchReleased", 802, 0x00, 0x00, 0},
                                           ReadingCase{"TouchReadsOneByteOnly", 802, 0x01, 0x7F, 1},
                                           ReadingCase{"LightActive", 800, 0x37, 0x00, 55},
                                           ReadingCase{"LightInactive", 801, 0x64, 0x00, 100},
                                           ReadingCase{"SoundDb", 803, 0x2A, 0x00, 42},
                                           ReadingCase{"SoundDba", 804, 0x00, 0x00, 0},
                                           ReadingCase{"ColorFull", 806, 0x06, 0x00, 6},
                                           ReadingCase{"ColorRed", 807, 0x10, 0x00, 16},
                                           ReadingCase{"ColorGreen", 808, 0x11, 0x00, 17},
                                           ReadingCase{"ColorBlue", 809, 0x12, 0x00, 18},
                                           ReadingCase{"ColorNoneHighByte", 810, 0x02, 0x01, 258},
                                           ReadingCase{"ScaledIsSigned", 800, 0xF6, 0xFF, -10}),
                         [](const ::testing::TestParamInfo<ReadingCase>& vInfo) {
                             return vInfo.param.name;
                         });

// No responder is set, so the reply bytes keep their initial 0x01. Touch uses one of them and
// gives 1; light joins two and gives 0x0101, which is 257.
TEST(SensorReadingTest, UntouchedRepliesReadAsOnes) {
    SensorFixture lTouch(802);
    EXPECT_EQ(lTouch.sensor.getValue(), 1);
    SensorFixture lLight(800);
    EXPECT_EQ(lLight.sensor.getValue(), 0x0101);
}

TEST(SensorReadingTest, CodesWithoutReadingSendNothing) {
    SensorFixture lFixture(-1);
    EXPECT_EQ(lFixture.sensor.getValue(), -1);
    EXPECT_TRUE(lFixture.transport.script->sent.empty());
}

TEST(SensorReadingTest, WithoutTransportNothingIsSent) {
    Ostrel::Sensor lSensor;
    lSensor.setPort(1);
    lSensor.setSensorType(802);
    EXPECT_EQ(lSensor.getValue(), -1);
    lSensor.setSensorType(805);
    EXPECT_EQ(lSensor.getValue(), -1);
    EXPECT_EQ(lSensor.LSGetStatus(), -1);
    // These two calls return nothing to compare; the test only requires that they come back when
    // there is no transport.
    lSensor.enableSonar();
    lSensor.disableSonar();
}

TEST(SensorReadingTest, LsGetStatusReadsTheBytesReadyUnsigned) {
    SensorFixture lFixture(805);
    // 0xC8 has its top bit set: read as a signed byte it would come out as -56 instead of 200.
    lFixture.transport.script->responder = replyWith({0xC8});
    EXPECT_EQ(lFixture.sensor.LSGetStatus(), 200);
    EXPECT_EQ(lFixture.transport.script->sent, (std::vector<Bytes>{kGetStatus}));

    SensorFixture lSilent(805);
    EXPECT_EQ(lSilent.sensor.LSGetStatus(), 1);
}

TEST(SensorReadingTest, SonarSwitchesWriteTheCommandRegister) {
    SensorFixture lFixture(802); // the switches do not look at the code
    lFixture.transport.script->responder = replyWith({});
    lFixture.sensor.enableSonar();
    lFixture.sensor.disableSonar();
    // The two telegrams differ only in their last byte, the value written: 0x02 switches on and
    // 0x00 switches off.
    EXPECT_EQ(lFixture.transport.script->sent,
              (std::vector<Bytes>{{0x00, 0x0F, 0x01, 0x03, 0x00, 0x02, 0x41, 0x02},
                                  {0x00, 0x0F, 0x01, 0x03, 0x00, 0x02, 0x41, 0x00}}));
}

// An ultrasonic sensor on port 1 of a scripted brick with a manual clock.
struct SonarFixture {
    // With the default exchange time of zero, telegrams take no brick time of their own; only the
    // give-up test passes another value.
    explicit SonarFixture(OstrelTest::I2cScript vScript,
                          std::chrono::microseconds vExchangeTime = {})
        : brick(vExchangeTime) {
        brick.script->responder = OstrelTest::i2cBrick(std::move(vScript));
        sensor.setCommunication(brick.communication);
        sensor.setSensorType(805);
        sensor.setPort(1);
    }
    const std::vector<Bytes>& sent() const { return brick.script->sent; }

    // The sensor is given this link, so the brick is declared first: members are destroyed in
    // reverse order, and the sensor goes before it.
    OstrelTest::ClockedScript brick;
    Ostrel::Sensor sensor;
};

// The script lists, in order, the statuses answering writes, the status and byte count answering
// each poll, the status of the read, and the read's payload. A list that runs out repeats its last
// entry: "IdleWithNothingWaitingWritesAgain" writes twice on a single 0x00.
struct PollCase {
    const char* name;
    OstrelTest::I2cScript script;
    std::vector<Bytes> sent;
    int reading;
};

void PrintTo(const PollCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class UltrasonicPollTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(UltrasonicPollTest, SendsTheSequenceAndReads) {
    SonarFixture lFixture(GetParam().script);
    EXPECT_EQ(lFixture.sensor.getValue(), GetParam().reading);
    EXPECT_EQ(lFixture.sent(), GetParam().sent);
}

// Used in place of a status, it makes that reply come back too short to be used.
constexpr int kShort = OstrelTest::I2cScript::kShortReply;
const Bytes kFortyTwo = replyPayload(kLsReadReply, {{2, 1}, {3, 42}}, 0x99);

// 0x20 and 0xE0 mean wait; 0xC0, 0xED, 0xDD and short replies end the reading with -1 at once. In
// "BusyPortTakesTheWriteOnceIdle" the first write gets 0xE0 and was not taken. The polls then see
// 0x20 and an idle port with 2 bytes, which are old ones, so the write is repeated instead of
// reading them. The next poll reports 3 bytes, and the read returns 7, 8 and 42, of which the last
// is the new one.
INSTANTIATE_TEST_SUITE_P(
    Sequences, UltrasonicPollTest,
    ::testing::Values(
        PollCase{"ByteReadyAtOnce",
                 {{0x00}, {{0x00, 1}}, 0x00, kFortyTwo},
                 {kAskDistance, kGetStatus, kRead},
                 42},
        // Against an idle port that lost the transfer, the write goes out again.
        PollCase{"IdleWithNothingWaitingWritesAgain",
                 {{0x00}, {{0x00, 0}, {0x00, 1}}, 0x00, kFortyTwo},
                 {kAskDistance, kGetStatus, kAskDistance, kGetStatus, kRead},
                 42},
        // While the transfer is on the bus only its status is asked: a second write accepted
        // as it ends would leave a byte that the next reading takes for new.
        PollCase{"PendingIsWaitedOutWithoutWriting",
                 {{0x00}, {{0x20, 0}, {0x20, 0}, {0x00, 1}}, 0x00, kFortyTwo},
                 {kAskDistance, kGetStatus, kGetStatus, kGetStatus, kRead},
                 42},
        PollCase{"BusyPortTakesTheWriteOnceIdle",
                 {{0xE0, 0x00},
                  {{0x20, 2}, {0x00, 2}, {0x00, 3}},
                  0x00,
                  replyPayload(kLsReadReply, {{2, 3}, {3, 7}, {4, 8}, {5, 42}}, 0x99)},
                 {kAskDistance, kGetStatus, kGetStatus, kAskDistance, kGetStatus, kRead},
                 42},
        PollCase{
            "SettlingPortIsWaitedOut",
            {{0x00}, {{0xE0, 0}, {0xE0, 0}, {0x00, 0}, {0x00, 1}}, 0x00, kFortyTwo},
            {kAskDistance, kGetStatus, kGetStatus, kGetStatus, kAskDistance, kGetStatus, kRead},
            42},
        PollCase{"RefusedPort", {{0xC0}, {{0x00, 1}}, 0x00, kFortyTwo}, {kAskDistance}, -1},
        PollCase{"IllegalSize", {{0xED}, {{0x00, 1}}, 0x00, kFortyTwo}, {kAskDistance}, -1},
        PollCase{"ShortStatusReply",
                 {{0x00}, {{kShort, 0}}, 0x00, kFortyTwo},
                 {kAskDistance, kGetStatus},
                 -1},
        PollCase{
            "BusError", {{0x00}, {{0xDD, 0}}, 0x00, kFortyTwo}, {kAskDistance, kGetStatus}, -1},
        PollCase{"ReadFailsWithBusError",
                 {{0x00}, {{0x00, 1}}, 0xDD, kFortyTwo},
                 {kAskDistance, kGetStatus, kRead},
                 -1},
        PollCase{"ShortReadReply",
                 {{0x00}, {{0x00, 1}}, kShort, kFortyTwo},
                 {kAskDistance, kGetStatus, kRead},
                 -1}),
    [](const ::testing::TestParamInfo<PollCase>& vInfo) { return vInfo.param.name; });

struct LsReadCase {
    const char* name;
    Bytes payload;
    int reading;
};

void PrintTo(const LsReadCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class UltrasonicReadingTest : public ::testing::TestWithParam<LsReadCase> {};

// The newest byte sits at offset 2 + count: a count of 3 picks offset 5, and 16 picks offset 18.
// The status poll promises 1 byte in every case, so the reading has to go by the count in the read
// reply itself. Counts of 0 and 17 fall outside the data and give -1.
TEST_P(UltrasonicReadingTest, TakesTheNewestByteReceived) {
    SonarFixture lFixture({{0x00}, {{0x00, 1}}, 0x00, GetParam().payload});
    EXPECT_EQ(lFixture.sensor.getValue(), GetParam().reading);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UltrasonicReadingTest,
    ::testing::Values(
        LsReadCase{"OneByte", replyPayload(kLsReadReply, {{2, 1}, {3, 17}}, 0x99), 17},
        LsReadCase{"NoEchoIsUnsigned", replyPayload(kLsReadReply, {{2, 1}, {3, 255}}, 0x99), 255},
        LsReadCase{"OlderBytesWaiting",
                   replyPayload(kLsReadReply, {{2, 3}, {3, 10}, {4, 20}, {5, 30}}, 0x99), 30},
        LsReadCase{"FullBuffer", replyPayload(kLsReadReply, {{2, 16}, {18, 77}}, 0x99), 77},
        LsReadCase{"NothingRead", replyPayload(kLsReadReply, {{2, 0}}, 0x99), -1},
        // A count past the reply's data field must not be followed out of the buffer.
        LsReadCase{"CountBeyondTheData", replyPayload(kLsReadReply, {{2, 17}}, 0x99), -1}),
    [](const ::testing::TestParamInfo<LsReadCase>& vInfo) { return vInfo.param.name; });

TEST(UltrasonicTest, SilentBrickGivesNoReadingAtOnce) {
    // The untouched reply buffer once read as "1 byte waiting, 1 cm".
    SensorFixture lFixture(805);
    EXPECT_EQ(lFixture.sensor.getValue(), -1);
    // The write was never confirmed, so not even the status is asked for.
    EXPECT_EQ(lFixture.transport.script->sent, (std::vector<Bytes>{kAskDistance}));
}

class UltrasonicBoundTest : public ::testing::TestWithParam<int> {};

TEST_P(UltrasonicBoundTest, ASensorThatNeverAnswersIsGivenUpWithinTheTime) {
    // From an instant link to Bluetooth's 60 ms: the bound is the brick's time, not a count.
    const auto lExchangeTime = std::chrono::microseconds(GetParam());
    // The poll answer stays at 0x20 for good, so only the time limit can end the reading.
    SonarFixture lFixture({{0x00}, {{0x20, 0}}, 0x00, {}}, lExchangeTime);
    EXPECT_EQ(lFixture.sensor.getValue(), -1);
    const auto lSpent = *lFixture.brick.brickTime;
    EXPECT_LE(lSpent, Ostrel::I2c::kGiveUpAfter + lExchangeTime);
    // The lower bound catches a poll that gives up early, for instance after a fixed number of
    // tries. It allows one exchange and a 1 ms pause, so at 60 ms an exchange the reading may stop
    // up to 61 ms before the limit and at most 60 ms after it.
    EXPECT_GE(lSpent, Ostrel::I2c::kGiveUpAfter - lExchangeTime - std::chrono::milliseconds(1));
    const auto& lSent = lFixture.sent();
    // At least one poll must have gone out, or the loop below would pass without checking
    // anything.
    ASSERT_GE(lSent.size(), 2u);
    EXPECT_EQ(lSent[0], kAskDistance);
    for (std::size_t lIndex = 1; lIndex < lSent.size(); ++lIndex) {
        ASSERT_EQ(lSent[lIndex], kGetStatus) << lIndex << ": only the status while pending";
    }
    // The brick takes one telegram per millisecond; a poll asks no faster.
    EXPECT_LE(lSent.size(), 1001u);
}

// Times are in microseconds, from no delay up to 60 ms.
INSTANTIATE_TEST_SUITE_P(ExchangeTimes, UltrasonicBoundTest,
                         ::testing::Values(0, 1000, 3000, 60000),
                         [](const ::testing::TestParamInfo<int>& vInfo) {
                             return std::to_string(vInfo.param) + "us";
                         });

} // namespace
