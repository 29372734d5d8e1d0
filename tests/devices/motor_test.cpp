/*
 * Checks the exact bytes that Ostrel::Motor puts on the wire and the numbers it hands back, with a
 * scripted transport in place of a brick. A typical test connects a motor through
 * setCommunication() and setPort(), calls it, then compares the telegrams collected in
 * script->sent. Where an answer matters, script->responder is set before the call, since the
 * request triggers it. Two parameterized suites cover the move and stop requests and the decoding
 * of the rotation count; the other tests cover the brake flag, a missing reply and a missing
 * transport.
 */
#include "reply_payload.h"
#include "scripted_link.h"

#include <ostrel/motor.h>

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <functional>
#include <string>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyPayload;
using OstrelTest::replyWith;

namespace {

// Counts the echoed opcode and the status too, so the last offset is 23, the top byte of the
// rotation count.
constexpr std::size_t kGetOutputStateReply = 24;

struct MotorRequestCase {
    std::string name;
    int port;
    // Takes the motor by reference because the test body creates and connects it.
    std::function<int(Ostrel::Motor&)> action;
    Bytes telegram;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type; without it a failure would print the raw bytes of the struct.
void PrintTo(const MotorRequestCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class MotorRequestTest : public ::testing::TestWithParam<MotorRequestCase> {};

TEST_P(MotorRequestTest, SendsOneTelegramWithoutReply) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lTransport.communication);
    lMotor.setPort(GetParam().port);
    EXPECT_EQ(GetParam().action(lMotor), 1);
    // ASSERT rather than EXPECT, because sent[0] on an empty list would be undefined.
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    EXPECT_EQ(lTransport.script->sent[0], GetParam().telegram);
}

// Byte 2 is the port, byte 3 the power, byte 4 the mode, and the last four bytes are the degrees,
// low byte first: 360 is 0x168 and goes out as 68 01 00 00. Power is cut to eight bits: 300 is
// 0x12C, so forward sends 0x2C (44) and backward sends 256 - 44 = 212 = 0xD4. INT_MIN, which has
// no positive int counterpart, has the low byte 0x00 and goes out as that. Case names become test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, MotorRequestTest,
    ::testing::Values(
        MotorRequestCase{"Forward75Port0",
                         0,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveForward(75); },
                         {0x80, 0x04, 0x00, 0x4B, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"ForwardNegativePower",
                         1,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveForward(-20); },
                         {0x80, 0x04, 0x01, 0xEC, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"ForwardPowerIsCutToItsLowByte",
                         1,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveForward(300); },
                         {0x80, 0x04, 0x01, 0x2C, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"Backward75Port2",
                         2,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveBackward(75); },
                         {0x80, 0x04, 0x02, 0xB5, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"BackwardNegativePowerRunsForward",
                         0,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveBackward(-20); },
                         {0x80, 0x04, 0x00, 0x14, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"BackwardNegatesTheLowByte",
                         0,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveBackward(300); },
                         {0x80, 0x04, 0x00, 0xD4, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"BackwardIntMin",
                         0,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveBackward(INT_MIN); },
                         {0x80, 0x04, 0x00, 0x00, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"ForwardDegrees",
                         0,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveForwardDegrees(50, 360); },
                         {0x80, 0x04, 0x00, 0x32, 0x05, 0x01, 0x00, 0x20, 0x68, 0x01, 0x00, 0x00}},
        MotorRequestCase{
            "ForwardDegreesFourBytes",
            1,
            [](Ostrel::Motor& vMotor) { return vMotor.moveForwardDegrees(100, 0x12345678); },
            {0x80, 0x04, 0x01, 0x64, 0x05, 0x01, 0x00, 0x20, 0x78, 0x56, 0x34, 0x12}},
        MotorRequestCase{"NegativeDegreesGoOutUnchecked",
                         1,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveForwardDegrees(50, -1); },
                         {0x80, 0x04, 0x01, 0x32, 0x05, 0x01, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}},
        MotorRequestCase{"BackwardDegrees",
                         2,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveBackwardDegrees(50, 360); },
                         {0x80, 0x04, 0x02, 0xCE, 0x05, 0x01, 0x00, 0x20, 0x68, 0x01, 0x00, 0x00}},
        MotorRequestCase{"StopCoastsByDefault",
                         1,
                         [](Ostrel::Motor& vMotor) { return vMotor.stop(); },
                         {0x80, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"SetBrakeOnBrakesAtOnce",
                         2,
                         [](Ostrel::Motor& vMotor) { return vMotor.setBrake(true); },
                         {0x80, 0x04, 0x02, 0x00, 0x07, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"SetBrakeOffCoastsAtOnce",
                         2,
                         [](Ostrel::Motor& vMotor) { return vMotor.setBrake(false); },
                         {0x80, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        MotorRequestCase{"ResetSendsRelativeZero",
                         1,
                         [](Ostrel::Motor& vMotor) { return vMotor.resetRotationCount(); },
                         {0x80, 0x0A, 0x01, 0x00}},
        MotorRequestCase{"UnsetPortGoesOutAsFF",
                         -1,
                         [](Ostrel::Motor& vMotor) { return vMotor.moveForward(10); },
                         {0x80, 0x04, 0xFF, 0x0A, 0x05, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<MotorRequestCase>& vInfo) { return vInfo.param.name; });

// setBrake() both stores the flag and sends a stop of the new kind at once, so the four calls give
// four telegrams, in pairs. The two kinds differ in the mode, regulation and run state bytes: 07,
// 01 and 20 when braking, all zero when coasting.
TEST(MotorTest, StopFollowsTheBrakeFlag) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lTransport.communication);
    lMotor.setPort(0);
    lMotor.setBrake(true);
    lMotor.stop();
    lMotor.setBrake(false);
    lMotor.stop();
    const Bytes lBrake{0x80, 0x04, 0x00, 0x00, 0x07, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00};
    const Bytes lCoast{0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(lTransport.script->sent, (std::vector<Bytes>{lBrake, lBrake, lCoast, lCoast}));
}

struct RotationCase {
    // Reply offsets 20 to 23, least significant byte first.
    std::uint8_t bytes[4];
    int count;
};

void PrintTo(const RotationCase& vCase, std::ostream* vStream) { *vStream << vCase.count; }

class RotationCountTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationCountTest, ReadsSignedRotationCountAmongOtherCounters) {
    auto lTransport = makeScriptedTransport();
    const auto& lBytes = GetParam().bytes;
    // TachoCount and BlockTachoCount sit just before RotationCount.
    lTransport.script->responder = replyWith(
        replyPayload(kGetOutputStateReply,
                     {{20, lBytes[0]}, {21, lBytes[1]}, {22, lBytes[2]}, {23, lBytes[3]}}, 0x7E));
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lTransport.communication);
    lMotor.setPort(2);
    EXPECT_EQ(lMotor.getRotationCount(), GetParam().count);
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    // The first byte is 0x00 instead of the 0x80 of the move requests, because this request wants
    // an answer.
    EXPECT_EQ(lTransport.script->sent[0], (Bytes{0x00, 0x06, 0x02}));
}

// D4 FE FF FF is 0xFFFFFED4, or -300 as a signed 32-bit number. 40000 (0x9C40) would turn negative
// if it were read as a signed 16-bit number, and -70000 does not fit 16 bits at all.
INSTANTIATE_TEST_SUITE_P(Counts, RotationCountTest,
                         ::testing::Values(RotationCase{{0xD4, 0xFE, 0xFF, 0xFF}, -300},
                                           RotationCase{{0x40, 0x9C, 0x00, 0x00}, 40000},
                                           RotationCase{{0x90, 0xEE, 0xFE, 0xFF}, -70000},
                                           RotationCase{{0x00, 0x00, 0x00, 0x80}, INT_MIN}));

// No responder is set, so no reply arrives. The expected number is then four bytes of 0x01,
// decoded like a real count, which differs from the -1 of a motor without a transport.
TEST(MotorTest, RotationCountWithoutReplyReadsTheUntouchedBuffer) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lTransport.communication);
    lMotor.setPort(0);
    EXPECT_EQ(lMotor.getRotationCount(), 0x01010101);
}

// setPort() succeeds without a transport, while the calls that need the link return -1. They leave
// nothing queued either: once a transport is attached, its list is still empty.
TEST(MotorTest, WithoutTransportNothingIsSentAndTheResultIsMinusOne) {
    Ostrel::Motor lMotor;
    EXPECT_EQ(lMotor.setPort(1), 1);
    EXPECT_EQ(lMotor.moveForward(50), -1);
    EXPECT_EQ(lMotor.moveForwardDegrees(50, 90), -1);
    EXPECT_EQ(lMotor.moveBackward(50), -1);
    EXPECT_EQ(lMotor.moveBackwardDegrees(50, 90), -1);
    EXPECT_EQ(lMotor.stop(), -1);
    EXPECT_EQ(lMotor.getRotationCount(), -1);
    EXPECT_EQ(lMotor.resetRotationCount(), -1);
    EXPECT_EQ(lMotor.setBrake(true), -1);

    // The flag set without a transport still decides how the motor stops later.
    auto lTransport = makeScriptedTransport();
    EXPECT_EQ(lMotor.setCommunication(lTransport.communication), 1);
    EXPECT_TRUE(lTransport.script->sent.empty());
    EXPECT_EQ(lMotor.stop(), 1);
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    // Byte 4 is the mode: 0x07 for the braking stop, where a coasting one would have 0x00.
    EXPECT_EQ(lTransport.script->sent[0][4], 0x07);
}

} // namespace
