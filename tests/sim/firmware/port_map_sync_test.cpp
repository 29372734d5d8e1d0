// The input and output modules' IO maps against GETINPUTVALUES and GETOUTPUTSTATE.
#include "sim_fixture.h"

#include <ostrel/sim/world_command.h>

namespace {

using OstrelTest::Bytes;
using OstrelTest::join;
using OstrelTest::SimBrick;
using OstrelTest::u16le;
using OstrelTest::u32le;

constexpr std::uint32_t kInputModule = 0x00030001;
constexpr std::uint32_t kOutputModule = 0x00020001;

// One port's record of a module's IO map, as READ IO MAP returns it.
Bytes record(SimBrick& vSim, std::uint32_t vModule, unsigned int vOffset, unsigned int vSize) {
    const Bytes lReply =
        vSim.ask(join({{0x01, 0x94}, u32le(vModule), u16le(vOffset), u16le(vSize)}));
    EXPECT_EQ(lReply.size(), 9 + vSize);
    EXPECT_EQ(lReply.at(2), 0x00);
    return Bytes(lReply.begin() + 9, lReply.end());
}

// The fields GETINPUTVALUES reports (valid, type, mode, raw, normalized, scaled) from either.
Bytes inputFromMap(SimBrick& vSim, std::uint8_t vPort) {
    const Bytes lRecord = record(vSim, kInputModule, vPort * 20u, 20);
    return {static_cast<std::uint8_t>(lRecord[16] == 0 ? 1 : 0),
            lRecord[8],
            lRecord[9],
            lRecord[2],
            lRecord[3],
            lRecord[4],
            lRecord[5],
            lRecord[6],
            lRecord[7]};
}

Bytes inputFromRequest(SimBrick& vSim, std::uint8_t vPort) {
    const Bytes lReply = vSim.ask({0x00, 0x07, vPort});
    return {lReply[4],  lReply[6],  lReply[7],  lReply[8], lReply[9],
            lReply[10], lReply[11], lReply[12], lReply[13]};
}

// Power, mode, regulation, turn ratio, run state, limit and the three counters.
Bytes outputFromMap(SimBrick& vSim, std::uint8_t vPort) {
    const Bytes lRecord = record(vSim, kOutputModule, vPort * 32u, 32);
    return join({{lRecord[20], lRecord[19], lRecord[26], lRecord[28], lRecord[25]},
                 Bytes(lRecord.begin() + 12, lRecord.begin() + 16),
                 Bytes(lRecord.begin(), lRecord.begin() + 12)});
}

Bytes outputFromRequest(SimBrick& vSim, std::uint8_t vPort) {
    const Bytes lReply = vSim.ask({0x00, 0x06, vPort});
    return Bytes(lReply.begin() + 4, lReply.end());
}

struct WorldCase {
    const char* state;
    std::vector<const char*> world;
    std::vector<Bytes> telegrams; // each followed by 150 ms
};

TEST(PortIoMapsTest, TheMapsHoldWhatThePortByPortRequestsReport) {
    const std::vector<WorldCase> lCases{
        {"a new brick", {}, {}},
        {"sensors computing and motors running",
         {"plug 1 touch", "press 1", "plug 2 light", "light 2 60", "plug 3 sound", "sound 3 40"},
         {{0x00, 0x05, 0, 0x01, 0x20},
          {0x00, 0x05, 1, 0x05, 0x80},
          {0x00, 0x05, 2, 0x07, 0x00},
          {0x00, 0x04, 0, 75, 0x05, 0x01, 0, 0x20, 0, 0, 0, 0},
          {0x00, 0x04, 2, 0xB0, 0x01, 0x00, 0, 0x20, 0x2C, 0x01, 0, 0}}},
        {"a touch count, a port settling and a move at its limit",
         {"plug 1 touch", "plug 4 light"},
         {{0x00, 0x05, 0, 0x01, 0x40},
          {0x00, 0x04, 1, 100, 0x05, 0x01, 0, 0x20, 90, 0, 0, 0},
          {0x00, 0x0A, 1, 0x01},
          {0x00, 0x05, 3, 0x06, 0x80}}},
    };
    for (const WorldCase& lCase : lCases) {
        SimBrick lSim;
        for (const char* lLine : lCase.world) {
            ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, lLine), "") << lLine;
        }
        for (const Bytes& lTelegram : lCase.telegrams) {
            lSim.ask(lTelegram);
            lSim.wait(150);
        }
        for (std::uint8_t lPort = 0; lPort < 4; ++lPort) {
            EXPECT_EQ(inputFromMap(lSim, lPort), inputFromRequest(lSim, lPort))
                << lCase.state << ", input " << int(lPort) + 1;
        }
        for (std::uint8_t lPort = 0; lPort < 3; ++lPort) {
            EXPECT_EQ(outputFromMap(lSim, lPort), outputFromRequest(lSim, lPort))
                << lCase.state << ", output " << int(lPort);
        }
    }
}

TEST(PortIoMapsTest, WritingTheMapsDrivesThePortsAsTheModulesDo) {
    SimBrick lSim;
    ASSERT_EQ(Sim::applyWorldCommand(lSim.brick, "plug 3 touch"), "");
    // Port 3 to a touch sensor, boolean mode: type and mode written into its record.
    EXPECT_EQ(
        lSim.ask(join({{0x01, 0x95}, u32le(kInputModule), u16le(48), u16le(2), {0x01, 0x20}})),
        join({{0x02, 0x95, 0x00}, u32le(kInputModule), u16le(2)}));
    // Motor B on at power 50 and running, with the update flags the output module applies.
    Bytes lMotorB = record(lSim, kOutputModule, 32, 32);
    lMotorB[18] = 0x07; // update mode, speed and limit
    lMotorB[19] = 0x01;
    lMotorB[20] = 50;
    lMotorB[25] = 0x20;
    EXPECT_EQ(lSim.ask(join({{0x01, 0x95}, u32le(kOutputModule), u16le(32), u16le(32), lMotorB})),
              join({{0x02, 0x95, 0x00}, u32le(kOutputModule), u16le(32)}));
    lSim.wait(200);
    const Bytes lInput = lSim.ask({0x00, 0x07, 2});
    EXPECT_EQ(lInput[6], 0x01);
    EXPECT_EQ(lInput[7], 0x20);
    const Bytes lOutput = lSim.ask({0x00, 0x06, 1});
    EXPECT_EQ(lOutput[4], 50);
    EXPECT_EQ(lOutput[8], 0x20);
    EXPECT_GT(lOutput[13] | lOutput[14] << 8, 0); // turned forward, some degrees
    EXPECT_EQ(record(lSim, kOutputModule, 32, 32)[18], 0x00) << "the flags are taken";
}

} // namespace
