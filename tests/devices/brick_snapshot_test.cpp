/*
 * A scripted transport takes the place of a real link here, so Block::snapshot() can be checked
 * both for the telegrams it sends and for the values it decodes. sampleMaps() fills two byte
 * arrays, brickOf() copies them into a responder that answers each telegram, and readIoMap()
 * builds the requests the tests expect. The tests cover a read split to fit the link, a refused
 * module and a silent brick. The responder has to be in place before snapshot() runs; the script's
 * list of sent telegrams is compared afterwards.
 */
#include "scripted_link.h"

#include <ostrel/block.h>

#include <gtest/gtest.h>

#include <array>

using OstrelTest::Bytes;
using OstrelTest::makeScriptedTransport;

namespace {

// Module ids travel low byte first: this one goes out as 01 00 03 00.
constexpr std::uint32_t kInputModule = 0x00030001;
constexpr std::uint32_t kOutputModule = 0x00020001;

// The two IO maps as a brick holds them; the records are the firmware's input and output
// structures, little-endian.
struct BrickMaps {
    // Both arrays start zeroed, so a field that sampleMaps() leaves alone reads as 0.
    std::array<std::uint8_t, 416> input{};
    std::array<std::uint8_t, 100> output{};
    // Status to answer READ IO MAP of a module with; 0 answers it.
    std::uint8_t inputStatus = 0;
    std::uint8_t outputStatus = 0;
};

// Answers READ IO MAP from the maps, GETINPUTVALUES and GETOUTPUTSTATE with fixed values that
// tell them apart from the maps' (type 0x0A, power 33).
std::function<std::vector<Bytes>(const Bytes&)> brickOf(const BrickMaps& vMaps) {
    // The maps are captured by value, so the responder outlives a temporary argument, and changes
    // to the maps after this call do not reach it.
    return [vMaps](const Bytes& vSent) -> std::vector<Bytes> {
        if (vSent.size() == 10 && vSent[0] == 0x01 && vSent[1] == 0x94) {
            // The top byte is cast before its shift because a byte of 0x80 or more, promoted to
            // int, would be shifted into the sign bit.
            const std::uint32_t lId = vSent[2] | vSent[3] << 8 | vSent[4] << 16 |
                                      static_cast<std::uint32_t>(vSent[5]) << 24;
            const std::size_t lOffset = vSent[6] | vSent[7] << 8;
            const std::size_t lCount = vSent[8] | vSent[9] << 8;
            // Any id other than the input module's is answered from the output map.
            const bool lInput = lId == kInputModule;
            const std::uint8_t lStatus = lInput ? vMaps.inputStatus : vMaps.outputStatus;
            Bytes lReply{0x02, 0x94, lStatus, vSent[2], vSent[3], vSent[4], vSent[5]};
            // A refusal reports 0 bytes although map bytes still follow. One byte is enough for
            // the count here, as the largest read is 96.
            lReply.push_back(static_cast<std::uint8_t>(lStatus == 0 ? lCount : 0));
            lReply.push_back(0);
            const std::uint8_t* lMap = lInput ? vMaps.input.data() : vMaps.output.data();
            lReply.insert(lReply.end(), lMap + lOffset, lMap + lOffset + lCount);
            return {lReply};
        }
        // Raw is 0x0210 (528), normalized 0x0320 (800) and scaled 0x002A (42). The light sensor in
        // the maps also has scaled 42, so the two sources have to be told apart on another port.
        if (vSent.size() == 3 && vSent[1] == 0x07) {
            return {{0x02, 0x07, 0x00, vSent[2], 1, 0, 0x0A, 0x80, 0x10, 0x02, 0x20, 0x03, 0x2A,
                     0x00, 0x20, 0x03}};
        }
        if (vSent.size() == 3 && vSent[1] == 0x06) {
            Bytes lReply(25, 0);
            lReply[0] = 0x02;
            lReply[1] = 0x06;
            lReply[3] = vSent[2];
            lReply[4] = 33;
            return {lReply};
        }
        // An empty list means no reply at all, which differs from a reply with an error status.
        return {};
    };
}

// Port 2 (index 1): a light sensor settling; port 4: a sound sensor reading -2 in a counting
// mode's underflow. Motor B runs back at -75 with a turn ratio and every counter negative.
BrickMaps sampleMaps() {
    BrickMaps lMaps;
    // Input records are 20 bytes apart, so index 1 starts at 20 and index 3 at 60.
    std::uint8_t* lLight = &lMaps.input[20];
    lLight[2] = 0x34, lLight[3] = 0x02; // raw 564
    lLight[4] = 0xB0, lLight[5] = 0x01; // normalized 432
    lLight[6] = 0x2A, lLight[7] = 0x00; // scaled 42
    lLight[8] = 0x05, lLight[9] = 0x80; // light active, percent
    // This byte says invalid, the reverse of the decoded `valid`: a record left at 0 counts as
    // valid.
    lLight[16] = 1;                     // invalid
    std::uint8_t* lSound = &lMaps.input[60];
    lSound[6] = 0xFE, lSound[7] = 0xFF; // scaled -2
    lSound[8] = 0x07, lSound[9] = 0x40;
    std::uint8_t* lMotor = &lMaps.output[32];
    // Output records are 32 bytes apart and this fills the first 29 of motor B's. Counters are
    // two's complement, low byte first: 9C FF FF FF is 0xFFFFFF9C, or -100.
    const std::array<std::uint8_t, 29> lB{
        0x9C, 0xFF, 0xFF, 0xFF,     // tacho count -100
        0xFE, 0xFF, 0xFF, 0xFF,     // block -2
        0x00, 0x00, 0x00, 0x80,     // rotation INT32_MIN
        0x68, 0x01, 0x00, 0x00,     // limit 360
        0x00, 0x00,                 // rpm
        0x00, 0x05,                 // flags, mode: on, regulated
        0xB5, 0xB0, 96,   32,   32, // power -75, actual -80, gains
        0x20, 0x02, 0x00, 0xE2,     // running, sync, not overloaded, turn -30
    };
    std::copy(lB.begin(), lB.end(), lMotor);
    return lMaps;
}

// Each cast keeps the low 8 bits. Reading 25 input bytes from offset 55 gives 01 94 01 00 03 00 37
// 00 19 00.
Bytes readIoMap(std::uint32_t vModule, unsigned int vOffset, unsigned int vCount) {
    return {0x01,
            0x94,
            static_cast<std::uint8_t>(vModule),
            static_cast<std::uint8_t>(vModule >> 8),
            static_cast<std::uint8_t>(vModule >> 16),
            static_cast<std::uint8_t>(vModule >> 24),
            static_cast<std::uint8_t>(vOffset),
            static_cast<std::uint8_t>(vOffset >> 8),
            static_cast<std::uint8_t>(vCount),
            static_cast<std::uint8_t>(vCount >> 8)};
}

struct LinkCase {
    const char* link;
    // A READ IO MAP reply spends 9 bytes before its data, so 64 leaves 55 for the map and 128
    // leaves 119.
    std::size_t telegramSize;
    std::vector<Bytes> requests;
};

class SnapshotRequests : public testing::TestWithParam<LinkCase> {};

// The decoded values must be the same for every link. At 64 bytes the second output read starts at
// 55, which is byte 23 of motor B's record: power comes from the first read, run state, regulation
// and turn ratio from the second.
TEST_P(SnapshotRequests, ReadsThePortRecordsInAsFewExchangesAsTheLinkAllows) {
    auto lTransport = makeScriptedTransport();
    lTransport.script->maxTelegramSize = GetParam().telegramSize;
    lTransport.script->responder = brickOf(sampleMaps());
    Ostrel::Block lBlock(lTransport.communication);
    const auto lSnapshot = lBlock.snapshot();
    ASSERT_TRUE(lSnapshot.has_value());
    EXPECT_EQ(lTransport.script->sent, GetParam().requests);

    const Ostrel::InputValues& lLight = lSnapshot->inputs[1];
    EXPECT_FALSE(lLight.valid);
    EXPECT_EQ(lLight.type, 0x05);
    EXPECT_EQ(lLight.mode, 0x80);
    EXPECT_EQ(lLight.raw, 564);
    EXPECT_EQ(lLight.normalized, 432);
    EXPECT_EQ(lLight.scaled, 42);
    EXPECT_TRUE(lSnapshot->inputs[0].valid);
    EXPECT_EQ(lSnapshot->inputs[3].scaled, -2);
    EXPECT_EQ(lSnapshot->inputs[3].mode, 0x40);

    const Ostrel::OutputState& lB = lSnapshot->outputs[1];
    EXPECT_EQ(lB.port, 1);
    EXPECT_EQ(lB.power, -75);
    EXPECT_EQ(lB.mode, 0x05);
    EXPECT_EQ(lB.regulation, 0x02);
    EXPECT_EQ(lB.turnRatio, -30);
    EXPECT_EQ(lB.runState, 0x20);
    EXPECT_EQ(lB.tachoLimit, 360u);
    EXPECT_EQ(lB.tachoCount, -100);
    EXPECT_EQ(lB.blockTachoCount, -2);
    EXPECT_EQ(lB.rotationCount, INT32_MIN);
    // Motor C's record is all zeros, so its port number has to come from its position, not from
    // the map.
    EXPECT_EQ(lSnapshot->outputs[2].port, 2);
    EXPECT_EQ(lSnapshot->outputs[2].power, 0);
}

// The split reads must add up to whole records: 55 + 25 is four inputs of 20 bytes, 55 + 41 is
// three outputs of 32.
INSTANTIATE_TEST_SUITE_P(
    Links, SnapshotRequests,
    testing::Values(
        // 55 bytes of a map fit a USB reply: each module's records take two.
        LinkCase{"Usb",
                 64,
                 {readIoMap(kInputModule, 0, 55), readIoMap(kInputModule, 55, 25),
                  readIoMap(kOutputModule, 0, 55), readIoMap(kOutputModule, 55, 41)}},
        LinkCase{
            "Bluetooth", 128, {readIoMap(kInputModule, 0, 80), readIoMap(kOutputModule, 0, 96)}}),
    [](const testing::TestParamInfo<LinkCase>& vInfo) { return std::string(vInfo.param.link); });

TEST(BrickSnapshotTest, AModuleTheBrickRefusesIsAskedPortByPort) {
    // One module is refused per round, so the other must still be read from its map.
    for (const bool lRefuseInputs : {true, false}) {
        auto lTransport = makeScriptedTransport();
        lTransport.script->maxTelegramSize = 128;
        BrickMaps lMaps = sampleMaps();
        (lRefuseInputs ? lMaps.inputStatus : lMaps.outputStatus) = 0x90;
        lTransport.script->responder = brickOf(lMaps);
        Ostrel::Block lBlock(lTransport.communication);
        const auto lSnapshot = lBlock.snapshot();
        ASSERT_TRUE(lSnapshot.has_value());
        // Order matters: the port questions for a refused module come directly after its refusal,
        // before the next module is read.
        std::vector<Bytes> lExpected{readIoMap(kInputModule, 0, 80)};
        if (lRefuseInputs) {
            for (std::uint8_t lPort = 0; lPort < 4; ++lPort) {
                lExpected.push_back({0x00, 0x07, lPort});
            }
        }
        lExpected.push_back(readIoMap(kOutputModule, 0, 96));
        if (!lRefuseInputs) {
            for (std::uint8_t lPort = 0; lPort < 3; ++lPort) {
                lExpected.push_back({0x00, 0x06, lPort});
            }
        }
        EXPECT_EQ(lTransport.script->sent, lExpected);
        // Port 3 is all zeros in the map, so 0x0A and 42 can only come from the port's own reply.
        EXPECT_EQ(lSnapshot->inputs[2].type, lRefuseInputs ? 0x0A : 0x00);
        EXPECT_EQ(lSnapshot->inputs[2].scaled, lRefuseInputs ? 42 : 0);
        EXPECT_EQ(lSnapshot->outputs[1].power, lRefuseInputs ? -75 : 33);
        EXPECT_EQ(lSnapshot->outputs[2].port, 2);
    }
}

TEST(BrickSnapshotTest, NoSnapshotWhenTheBrickDoesNotAnswer) {
    auto lTransport = makeScriptedTransport();
    // Without a responder nothing is answered, and the first map read times out.
    Ostrel::Block lBlock(lTransport.communication);
    EXPECT_FALSE(lBlock.snapshot().has_value());
    EXPECT_EQ(lTransport.communication->lastOutcome().code, Comm::OutcomeCode::Timeout);
    EXPECT_EQ(lTransport.script->sent.size(), 1u); // no port-by-port questions to a silent brick
}

} // namespace
