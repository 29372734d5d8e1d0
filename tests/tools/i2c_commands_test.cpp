// The i2c command and the HiTechnic sensor kinds of sensor and watch, against a served
// virtual brick.
#include "cli_run.h"
#include "served_brick.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

CliRun run(const ServedBrick& vServed, std::vector<std::string> vArguments) {
    vArguments.insert(vArguments.end(), {"--link", vServed.uri()});
    return runCli(vArguments);
}

void world(ServedBrick& vServed, const char* vLine) {
    ASSERT_EQ(Sim::applyWorldCommand(*vServed.brick, vLine), "") << vLine;
}

TEST(HiTechnicKindsTest, ReadEachSensorInTextAndJson) {
    ServedBrick lServed;
    for (const char* lLine :
         {"plug 1 compass", "heading 1 123", "plug 2 accel", "acceleration 2 0 0.5 1",
          "plug 3 irseeker", "infrared 3 5 180", "plug 4 color-hitechnic", "rgb 4 200 20 10"}) {
        world(lServed, lLine);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
        std::string json;
    };
    const Case lCases[] = {
        {{"sensor", "1", "compass"},
         "123 degrees\n",
         "{\"port\":1,\"type\":\"compass\",\"heading\":123}\n"},
        {{"sensor", "2", "accel"},
         "x 0 y 100 z 200 (200 = 1 g)\n",
         "{\"port\":2,\"type\":\"accel\",\"x\":0,\"y\":100,\"z\":200}\n"},
        {{"sensor", "3", "irseeker"},
         "direction 5 of 9\n",
         "{\"port\":3,\"type\":\"irseeker\",\"direction\":5,\"strengths\":[0,60,180,60,0]}\n"},
        {{"sensor", "4", "color-hitechnic"},
         "color 8 (red 200, green 20, blue 10, white 76)\n",
         "{\"port\":4,\"type\":\"color-hitechnic\",\"color\":8,\"red\":200,\"green\":20,"
         "\"blue\":10,\"white\":76}\n"},
    };
    for (const Case& lCase : lCases) {
        const CliRun lText = run(lServed, lCase.arguments);
        EXPECT_EQ(lText.exitCode, 0) << lText.err;
        EXPECT_EQ(lText.out, lCase.text);
        auto lJsonArguments = lCase.arguments;
        lJsonArguments.push_back("--json");
        const CliRun lJson = run(lServed, lJsonArguments);
        EXPECT_EQ(lJson.out, lCase.json) << lJson.err;
    }
}

TEST(HiTechnicKindsTest, WatchFollowsThemBesideTheLegoSensors) {
    ServedBrick lServed;
    for (const char* lLine : {"plug 1 compass", "heading 1 123", "plug 3 irseeker",
                              "infrared 3 5 180", "plug 4 touch", "press 4"}) {
        world(lServed, lLine);
    }
    const CliRun lJson = run(lServed, {"watch", "1", "compass", "S3", "irseeker", "4", "touch",
                                       "--count", "1", "--interval", "0", "--json"});
    EXPECT_EQ(lJson.exitCode, 0) << lJson.err;
    // The time stamp aside.
    const std::string lJsonLine = lJson.out.substr(lJson.out.find("\"readings\""));
    EXPECT_EQ(lJsonLine, "\"readings\":[{\"port\":1,\"type\":\"compass\",\"heading\":123},"
                         "{\"port\":3,\"type\":\"irseeker\",\"direction\":5,\"strengths\":"
                         "[0,60,180,60,0]},{\"port\":4,\"type\":\"touch\",\"value\":1}]}\n");
    const CliRun lCsv =
        run(lServed, {"watch", "1", "compass", "--count", "1", "--interval", "0", "--csv"});
    EXPECT_EQ(lCsv.out.rfind("ms,port1_compass\n", 0), 0u) << lCsv.out << lCsv.err;
    EXPECT_EQ(lCsv.out.substr(lCsv.out.rfind(',')), ",123\n");
}

TEST(HiTechnicKindsTest, SayWhatIsPluggedInInstead) {
    ServedBrick lServed;
    world(lServed, "plug 1 accel");
    const CliRun lRun = run(lServed, {"sensor", "1", "compass"});
    EXPECT_EQ(lRun.exitCode, 1);
    EXPECT_EQ(lRun.err, "ostrel: port 1 at address 0x02 has HiTechnc Accel., not a HiTechnic "
                        "Compass\n");
    EXPECT_EQ(lRun.out, "");
}

TEST(I2cCommandTest, IdentifiesReadsAndWrites) {
    ServedBrick lServed;
    world(lServed, "plug 2 ultrasonic");
    world(lServed, "distance 2 42");
    EXPECT_EQ(run(lServed, {"i2c", "2", "identify"}).out, "LEGO Sonar V1.0\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "identify", "--json"}).out,
              "{\"port\":2,\"address\":2,\"version\":\"V1.0\",\"vendor\":\"LEGO\",\"type\":"
              "\"Sonar\"}\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "read", "0x42", "2"}).out, "0x2A 0xFF\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "read", "66", "1", "--json"}).out,
              "{\"port\":2,\"address\":2,\"register\":66,\"bytes\":[42]}\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "write", "0x41", "0"}).out, "wrote 1 byte to 0x41\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "read", "0x41", "1"}).out, "0x00\n");
    const CliRun lNobody = run(lServed, {"i2c", "2", "--address", "0x20", "read", "0", "1"});
    EXPECT_EQ(lNobody.exitCode, 1);
    EXPECT_NE(lNobody.err.find("on port 2 address 0x20 failed"), std::string::npos) << lNobody.err;
}

TEST(I2cCommandTest, RefusesBadRequestsBeforeSending) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case lCases[] = {
        {{"i2c", "1", "--address", "0x03", "identify"}, "I2C address '0x03' must be even"},
        {{"i2c", "1", "--address", "0x100", "identify"}, "I2C address '0x100' must be even"},
        {{"i2c", "1", "read", "0x42", "17"}, "a read takes 1 to 16 bytes, not '17'"},
        {{"i2c", "1", "read", "0x42", "0"}, "a read takes 1 to 16 bytes, not '0'"},
        {{"i2c", "1", "read", "0x142", "1"}, "register '0x142' must be 0 to 255"},
        {{"i2c", "1", "write", "0x41", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
          "12", "13", "14", "15"},
         "a write takes at most 14 bytes after the register, not 15"},
        {{"i2c", "1", "write", "0x41", "256"}, "byte '256' must be 0 to 255"},
    };
    for (const Case& lCase : lCases) {
        // A link that goes nowhere: a refusal must come before any attempt to connect.
        auto lArguments = lCase.arguments;
        lArguments.insert(lArguments.end(), {"--link", "tcp://127.0.0.1:1"});
        const CliRun lRun = runCli(lArguments);
        EXPECT_EQ(lRun.exitCode, 2) << lRun.err;
        EXPECT_NE(lRun.err.find(lCase.message), std::string::npos) << lRun.err;
    }
}

} // namespace
