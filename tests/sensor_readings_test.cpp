/*
 * Checks what Sensor calls return and which telegrams they send, with a scripted transport in
 * place of a brick. A test builds a fixture, gives the script a responder that answers each sent
 * telegram, calls the sensor, then compares the result and the script's list of sent telegrams.
 * Code 805 takes a longer path of asking, polling the status and reading, and ultrasonicBrick
 * plays the other end of it. Where no responder is set, the reply buffer keeps the ones it was
 * filled with, and those come back as readings.
 */
#include "reply_payload.h"
#include "scripted_link.h"

#include <ostrel/sensor.h>

#include <gtest/gtest.h>

#include <ostream>

#include <deque>
#include <memory>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyPayload;
using OstrelTest::replyWith;

namespace {

// Offsets into a reply run from 0 to one less than these lengths. In the LSREAD reply the count is
// at offset 2 and 16 data bytes fill offsets 3 to 18, which makes 19.
constexpr std::size_t kGetInputValuesReply = 15;
constexpr std::size_t kLsReadReply = 19;

// Writes two bytes (0x02, 0x42) to port 1 and expects one back: the fourth byte counts what is
// sent, the fifth what is to be read.
const Bytes kAskDistance{0x00, 0x0F, 0x01, 0x02, 0x01, 0x02, 0x42};
const Bytes kGetStatus{0x00, 0x0E, 0x01};
const Bytes kRead{0x00, 0x10, 0x01};

// A sensor on port 1 with the given code, on a scripted transport whose script starts empty.
struct SensorFixture {
    // The setters must send nothing themselves: tests compare the whole list of sent telegrams, so
    // one sent here would fail them.
    explicit SensorFixture(int vSensorType) {
        sensor.setCommunication(transport.communication);
        sensor.setSensorType(vSensorType);
        sensor.setPort(1);
    }
    // Declared before the sensor, so it is built first and still exists while the sensor is
    // destroyed.
    OstrelTest::ScriptedTransport transport = makeScriptedTransport();
    Ostrel::Sensor sensor;
};

// The reading is low + 256 * high taken as a signed 16-bit number: 0x02, 0x01 gives 258 and 0xF6,
// 0xFF gives -10. Touch uses the low byte alone, so 0x01, 0x7F gives 1.
struct ReadingCase {
    const char* name;
    int sensorType;
    std::uint8_t low;  // reply offset 11
    std::uint8_t high; // reply offset 12
    int reading;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failures instead
// of raw bytes.
void PrintTo(const ReadingCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class InputReadingTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(InputReadingTest, ReadsTheScaledValueAmongItsNeighbours) {
    SensorFixture lFixture(GetParam().sensorType);
    // Normalized value before, calibrated value after: both must stay out of the reading.
    lFixture.transport.script->responder = replyWith(
        replyPayload(kGetInputValuesReply, {{11, GetParam().low}, {12, GetParam().high}}, 0xC3));
    // The filler 0xC3 surrounds the two bytes under test, so reading one offset too early or too
    // late gives a visibly wrong number.
    EXPECT_EQ(lFixture.sensor.getValue(), GetParam().reading);
    // Must stop the test when nothing was sent, because the next line indexes the first telegram.
    ASSERT_EQ(lFixture.transport.script->sent.size(), 1u);
    EXPECT_EQ(lFixture.transport.script->sent[0], (Bytes{0x00, 0x07, 0x01}));
}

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
                             // Becomes part of the test name, so names must be unique and hold
                             // only letters, digits and underscores.
                             return vInfo.param.name;
                         });

TEST(SensorReadingTest, UntouchedRepliesReadAsOnes) {
    SensorFixture lTouch(802);
    EXPECT_EQ(lTouch.sensor.getValue(), 1);
    SensorFixture lLight(800);
    // Both bytes of the scaled value are still 0x01, which makes 257; touch above sees only one of
    // them.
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
    // No result is checked here; the calls only have to return without a transport.
    lSensor.enableSonar();
    lSensor.disableSonar();
}

TEST(SensorReadingTest, LsGetStatusReadsTheBytesReadyUnsigned) {
    SensorFixture lFixture(805);
    lFixture.transport.script->responder = replyWith({0xC8});
    // 0xC8 read as a signed byte would be -56.
    EXPECT_EQ(lFixture.sensor.LSGetStatus(), 200);
    EXPECT_EQ(lFixture.transport.script->sent, (std::vector<Bytes>{kGetStatus}));

    SensorFixture lSilent(805);
    EXPECT_EQ(lSilent.sensor.LSGetStatus(), 1);
}

TEST(SensorReadingTest, SonarSwitchesWriteTheCommandRegister) {
    SensorFixture lFixture(802); // the switches do not look at the code
    lFixture.sensor.enableSonar();
    lFixture.sensor.disableSonar();
    // Three bytes are written and none expected back. The two telegrams differ only in the last
    // byte, 0x02 for on and 0x00 for off.
    EXPECT_EQ(lFixture.transport.script->sent,
              (std::vector<Bytes>{{0x00, 0x0F, 0x01, 0x03, 0x00, 0x02, 0x41, 0x02},
                                  {0x00, 0x0F, 0x01, 0x03, 0x00, 0x02, 0x41, 0x00}}));
}

// Answers LSGETSTATUS with the next of vReady (the last one repeating), LSREAD with vRead and
// everything else with an empty payload.
std::function<std::vector<Bytes>(const Bytes&)> ultrasonicBrick(std::deque<std::uint8_t> vReady,
                                                                Bytes vRead) {
    // Shared, because std::function may copy the lambda and all copies must advance through the
    // same queue. It also lets the const call operator pop from it.
    auto lReady = std::make_shared<std::deque<std::uint8_t>>(std::move(vReady));
    return [lReady, vRead](const Bytes& vSent) {
        Bytes lPayload;
        if (vSent[1] == 0x0E) {
            // vReady must hold at least one value, since front() on an empty deque is undefined.
            lPayload = {lReady->front()};
            if (lReady->size() > 1) {
                lReady->pop_front();
            }
        } else if (vSent[1] == 0x10) {
            lPayload = vRead;
        }
        return replyWith(lPayload)(vSent);
    };
}

TEST(UltrasonicTest, PollsUntilAByteIsReadyThenReads) {
    SensorFixture lFixture(805);
    lFixture.transport.script->responder =
        ultrasonicBrick({0, 1}, replyPayload(kLsReadReply, {{2, 1}, {3, 42}}, 0x99));
    EXPECT_EQ(lFixture.sensor.getValue(), 42);
    // The first pass sees 0 bytes ready, so the distance is asked for again before the second
    // status poll. That one sees 1, and only then is the read sent.
    EXPECT_EQ(lFixture.transport.script->sent,
              (std::vector<Bytes>{kAskDistance, kGetStatus, kAskDistance, kGetStatus, kRead}));
}

struct LsReadCase {
    const char* name;
    Bytes payload;
    int reading;
};

void PrintTo(const LsReadCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class UltrasonicReadingTest : public ::testing::TestWithParam<LsReadCase> {};

// The newest byte is at offset 2 + count: a count of 3 picks offset 5, and 16 picks offset 18, the
// last one. A count of 0 has no byte, and 17 would point at offset 19, past the end; both give -1.
TEST_P(UltrasonicReadingTest, TakesTheNewestByteReceived) {
    SensorFixture lFixture(805);
    lFixture.transport.script->responder = ultrasonicBrick({1}, GetParam().payload);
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

TEST(UltrasonicTest, SilentBrickEndsAfterOnePassOnTheUntouchedStatus) {
    SensorFixture lFixture(805);
    // The untouched status says one byte is ready, so polling stops at once. The untouched LSREAD
    // reply then has a count of 1 and a data byte of 1, which is the reading.
    EXPECT_EQ(lFixture.sensor.getValue(), 1);
    EXPECT_EQ(lFixture.transport.script->sent,
              (std::vector<Bytes>{kAskDistance, kGetStatus, kRead}));
}

TEST(UltrasonicTest, GivesUpAfterTheBoundWithoutReading) {
    // Two exchanges a pass at up to 3 ms each over USB: the bound must keep a reading that
    // never comes to about a second.
    EXPECT_LE(Ostrel::Sensor::kUltrasonicPollPasses * 2 * 3, 1000);
    SensorFixture lFixture(805);
    // The single 0 repeats for ever, so only the pass limit can end the loop.
    lFixture.transport.script->responder = ultrasonicBrick({0}, {});
    EXPECT_EQ(lFixture.sensor.getValue(), -1);
    const auto& lSent = lFixture.transport.script->sent;
    // Two telegrams a pass and no more: a read sent after giving up would make the count odd.
    ASSERT_EQ(lSent.size(), 2u * Ostrel::Sensor::kUltrasonicPollPasses);
    for (std::size_t lIndex = 0; lIndex < lSent.size(); ++lIndex) {
        EXPECT_EQ(lSent[lIndex], lIndex % 2 == 0 ? kAskDistance : kGetStatus) << lIndex;
    }
}

} // namespace
