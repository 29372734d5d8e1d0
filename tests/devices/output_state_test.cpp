// A motor port's whole output state, decoded from scripted GETOUTPUTSTATE replies.
#include "reply_payload.h"
#include "scripted_link.h"

#include <ostrel/motor.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;
using OstrelTest::replyPayload;
using OstrelTest::replyWith;

namespace {

// The echoed opcode and the status take offsets 0 and 1, so the state itself fills offsets 2 to
// 23.
constexpr std::size_t kGetOutputStateReply = 24;

using Field = std::pair<std::size_t, std::uint8_t>;

// One reply and the state it must decode to. Bytes not listed in fields are filled with junk, so
// expected must also spell out what the junk decodes to.
struct StateCase {
    std::string name;
    std::vector<Field> fields; // reply-buffer offset and byte; the rest is junk
    std::uint8_t junk;
    Ostrel::OutputState expected;
};

void PrintTo(const StateCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

// Parameters follow the order of the fields in the reply. Neighbouring arguments convert into one
// another silently, so a swapped pair would compile and show only as a failed comparison.
Ostrel::OutputState state(int vPort, int vPower, std::uint8_t vMode, std::uint8_t vRegulation,
                          int vTurnRatio, std::uint8_t vRunState, std::uint32_t vLimit,
                          std::int32_t vTacho, std::int32_t vBlock, std::int32_t vRotation) {
    Ostrel::OutputState lState;
    lState.port = vPort;
    lState.power = vPower;
    lState.mode = vMode;
    lState.regulation = vRegulation;
    lState.turnRatio = vTurnRatio;
    lState.runState = vRunState;
    lState.tachoLimit = vLimit;
    lState.tachoCount = vTacho;
    lState.blockTachoCount = vBlock;
    lState.rotationCount = vRotation;
    return lState;
}

class OutputStateDecoding : public testing::TestWithParam<StateCase> {};

// Neighbouring fields hold extreme bytes (0x80, 0xFF, sign bits set), so that a field read at
// the wrong offset, with the wrong width or the wrong sign shows in the one next to it.
TEST_P(OutputStateDecoding, EachFieldComesFromItsOwnBytes) {
    auto lTransport = makeScriptedTransport();
    // Offsets 0 and 1 are the echoed opcode and the status, which replyWith() writes.
    Bytes lPayload(kGetOutputStateReply - 2, GetParam().junk);
    for (const Field& lField : GetParam().fields) {
        // Turns a reply offset into a payload index: offset 20 lands at index 18. at() throws for
        // an offset of 24 or more, and also for 0 or 1, where the unsigned subtraction wraps to a
        // huge index.
        lPayload.at(lField.first - 2) = lField.second;
    }
    lTransport.script->responder = replyWith(lPayload);
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lTransport.communication);
    // No case expects port 1 in the decoded state, so taking the port from the motor instead of
    // the reply would fail.
    lMotor.setPort(1);

    const auto lState = lMotor.getOutputState();
    // Stops here on an empty optional, because the comparisons below dereference it.
    ASSERT_TRUE(lState.has_value());
    const Ostrel::OutputState& lWant = GetParam().expected;
    EXPECT_EQ(lState->port, lWant.port);
    EXPECT_EQ(lState->power, lWant.power);
    EXPECT_EQ(lState->mode, lWant.mode);
    EXPECT_EQ(lState->regulation, lWant.regulation);
    EXPECT_EQ(lState->turnRatio, lWant.turnRatio);
    EXPECT_EQ(lState->runState, lWant.runState);
    EXPECT_EQ(lState->tachoLimit, lWant.tachoLimit);
    EXPECT_EQ(lState->tachoCount, lWant.tachoCount);
    EXPECT_EQ(lState->blockTachoCount, lWant.blockTachoCount);
    EXPECT_EQ(lState->rotationCount, lWant.rotationCount);
    ASSERT_EQ(lTransport.script->sent.size(), 1u);
    EXPECT_EQ(lTransport.script->sent[0], (Bytes{0x00, 0x06, 0x01}));
}

// Signedness differs by field: 0x80 is -128 as power but stays 0x80 as mode, and 0x9C is -100 as
// turn ratio (156 - 256). Four 0xFF bytes are 0xFFFFFFFF as the limit but -1 as a counter. With
// 0x80 junk a counter is 0x80808080, which as a signed number is 2155905152 - 4294967296 =
// -2139062144.
INSTANTIATE_TEST_SUITE_P(
    Replies, OutputStateDecoding,
    testing::Values(
        StateCase{"ExtremesSideBySide",
                  {{2, 0x02},  {3, 0x80},  {4, 0x07},  {5, 0x02},  {6, 0x9C},  {7, 0x20},
                   {8, 0xFF},  {9, 0xFF},  {10, 0xFF}, {11, 0xFF}, {12, 0x00}, {13, 0x00},
                   {14, 0x00}, {15, 0x80}, {16, 0xFF}, {17, 0xFF}, {18, 0xFF}, {19, 0x7F},
                   {20, 0xD4}, {21, 0xFE}, {22, 0xFF}, {23, 0xFF}},
                  0x00,
                  state(2, -128, 0x07, 0x02, -100, 0x20, 0xFFFFFFFFu, INT_MIN, INT_MAX, -300)},
        StateCase{"PositiveEdges",
                  {{2, 0x00},  {3, 0x7F},  {4, 0x00},  {5, 0x00},  {6, 0x64},  {7, 0x40},
                   {8, 0x68},  {9, 0x01},  {10, 0x00}, {11, 0x00}, {12, 0x01}, {13, 0x00},
                   {14, 0x00}, {15, 0x00}, {16, 0xFF}, {17, 0xFF}, {18, 0xFF}, {19, 0xFF},
                   {20, 0x40}, {21, 0x9C}, {22, 0x00}, {23, 0x00}},
                  0x00,
                  state(0, 127, 0x00, 0x00, 100, 0x40, 360, 1, -1, 40000)},
        StateCase{"CountersAmongAllOnesJunk",
                  {{12, 0x10},
                   {13, 0x27},
                   {14, 0x00},
                   {15, 0x00},
                   {20, 0x90},
                   {21, 0xEE},
                   {22, 0xFE},
                   {23, 0xFF}},
                  0xFF,
                  state(255, -1, 0xFF, 0xFF, -1, 0xFF, 0xFFFFFFFFu, 10000, -1, -70000)},
        StateCase{"SignedBytesAmongSignBitJunk",
                  {{3, 0x4B}, {6, 0xCE}},
                  0x80,
                  state(128, 75, 0x80, 0x80, -50, 0x80, 0x80808080u, -2139062144, -2139062144,
                        -2139062144)}),
    [](const testing::TestParamInfo<StateCase>& vInfo) { return vInfo.param.name; });

// Three ways to get no state: silence, a refusal by status, and no transport at all. The optional
// is empty each time, so the first two are told apart through lastOutcome() of the transport.
TEST(OutputState, NoStateWhenTheBrickDoesNotAnswerOrRefuses) {
    auto lTransport = makeScriptedTransport();
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lTransport.communication);
    lMotor.setPort(0);
    EXPECT_FALSE(lMotor.getOutputState().has_value());
    EXPECT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::Timeout);
    EXPECT_FALSE(lMotor.isMoving());

    // Builds the raw telegram, which has a type byte (0x02) in front of the 24-byte reply, hence
    // 25 bytes and the status at index 2. Length and echoed opcode are in order, so it is the
    // status 0xC0 that rules out a state.
    lTransport.script->responder = [](const Bytes& vSent) {
        Bytes lReply(25, 0x00);
        lReply[0] = 0x02;
        lReply[1] = vSent[1];
        lReply[2] = 0xC0;
        return std::vector<Bytes>{lReply};
    };
    EXPECT_FALSE(lMotor.getOutputState().has_value());
    EXPECT_EQ(lTransport.communication->lastOutcome().brickStatus, 0xC0);

    Ostrel::Motor lUnattached;
    EXPECT_FALSE(lUnattached.getOutputState().has_value());
    // Has to end by itself with Failed, as no answer could ever arrive to finish the wait.
    EXPECT_EQ(lUnattached.waitUntilDone().end, Ostrel::MoveEnd::Failed);
}

// The three reply bytes that vary here; the rest of the reply is junk and must not affect the
// answer.
struct MovingCase {
    std::string name;
    std::uint8_t power;
    std::uint8_t mode;
    std::uint8_t runState;
    bool moving;
};

void PrintTo(const MovingCase& vCase, std::ostream* vStream) { *vStream << vCase.name; }

class IsMoving : public testing::TestWithParam<MovingCase> {};

TEST_P(IsMoving, OnlyWhileTheBrickDrivesTheMotor) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->responder = replyWith(replyPayload(
        kGetOutputStateReply,
        {{3, GetParam().power}, {4, GetParam().mode}, {7, GetParam().runState}}, 0x33));
    Ostrel::Motor lMotor;
    lMotor.setCommunication(lTransport.communication);
    lMotor.setPort(0);
    EXPECT_EQ(lMotor.isMoving(), GetParam().moving);
}

// The expected answers fit one rule: power is not zero, bit 0 of the mode is set and the run state
// is not zero. LimitReachedIdle has run state 0, BrakingToHold has power 0, and SwitchedOff has
// mode 0x04, with bit 0 clear. Mode 0xF9 is 1111 1001 in binary, so its high junk bits do no harm.
// Power 0xCE is -50, and a negative power counts as moving too.
INSTANTIATE_TEST_SUITE_P(
    States, IsMoving,
    testing::Values(MovingCase{"Running", 0x4B, 0x05, 0x20, true},
                    MovingCase{"RampingUpBackward", 0xCE, 0x01, 0x10, true},
                    MovingCase{"ModeJunkBesideMotorOn", 0x4B, 0xF9, 0x20, true},
                    MovingCase{"LimitReachedIdle", 0x4B, 0x05, 0x00, false},
                    MovingCase{"BrakingToHold", 0x00, 0x07, 0x20, false},
                    MovingCase{"SwitchedOff", 0x4B, 0x04, 0x20, false}),
    [](const testing::TestParamInfo<MovingCase>& vInfo) { return vInfo.param.name; });

} // namespace
