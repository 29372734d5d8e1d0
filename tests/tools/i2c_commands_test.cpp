// The i2c and irlink commands and the digital sensor kinds of sensor and watch, against a
// served virtual brick.
#include "cli_run.h"
#include "served_brick.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

// Each test starts a virtual brick, plugs sensors into it with world commands, runs the command
// line tool against the brick's link, and compares exit code, output and error text exactly or by
// a telling fragment. The helper here adds the link after the given arguments, on its own copy, so
// callers' lists stay unchanged. A scene must be set before the command that reads it, as the
// brick keeps its state from one run to the next within a test. The tests of refused requests
// serve no brick: they use a dead link and expect exit code 2, where a failure met on the brick
// gives 1.
CliRun run(const ServedBrick& vServed, std::vector<std::string> vArguments) {
    vArguments.insert(vArguments.end(), {"--link", vServed.uri()});
    return runCli(vArguments);
}

// An empty answer means the line was accepted, and any other text is the complaint shown on
// failure. ASSERT_EQ needs a function returning void and leaves only this helper, so a test whose
// scene line was refused still runs on and may report follow-up failures.
void world(ServedBrick& vServed, const char* vLine) {
    ASSERT_EQ(Sim::applyWorldCommand(*vServed.brick, vLine), "") << vLine;
}

// A command line and what it prints as text, and with --json.
struct TextAndJson {
    // Holds neither --link nor --json, since the helpers append both.
    std::vector<std::string> arguments;
    std::string text;
    std::string json;
};

// Every case runs twice, first as text and then as JSON, so a command that acts on the world acts
// twice. The IRLink test counts on that order and number when it looks at what the receiver heard.
void expectTextAndJson(const ServedBrick& vServed, const std::vector<TextAndJson>& vCases) {
    for (const TextAndJson& lCase : vCases) {
        const CliRun lText = run(vServed, lCase.arguments);
        EXPECT_EQ(lText.exitCode, 0) << lText.err;
        EXPECT_EQ(lText.out, lCase.text);
        auto lJsonArguments = lCase.arguments;
        lJsonArguments.push_back("--json");
        const CliRun lJson = run(vServed, lJsonArguments);
        EXPECT_EQ(lJson.out, lCase.json) << lJson.err;
    }
}

TEST(HiTechnicKindsTest, ReadEachSensorInTextAndJson) {
    ServedBrick lServed;
    // Each plug line stands before the line that sets that port's value. Ports here count from 1,
    // as on the command line.
    for (const char* lLine :
         {"plug 1 compass", "heading 1 123", "plug 2 accel", "acceleration 2 0 0.5 1",
          "plug 3 irseeker", "infrared 3 5 180", "plug 4 color-hitechnic", "rgb 4 200 20 10"}) {
        world(lServed, lLine);
    }
    // The expected numbers follow from the scene. Accelerations of 0, 0.5 and 1 g read as 0, 100
    // and 200, at 200 to the g. Infrared strength 180 at direction 5, the middle of 9, fills the
    // middle of five strengths, with a third of it, 60, on either side. White 76 agrees with (200
    // + 20 + 10) / 3 with the fraction dropped.
    const std::vector<TextAndJson> lCases = {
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
    expectTextAndJson(lServed, lCases);
}

TEST(HiTechnicKindsTest, WatchFollowsThemBesideTheLegoSensors) {
    ServedBrick lServed;
    for (const char* lLine : {"plug 1 compass", "heading 1 123", "plug 3 irseeker",
                              "infrared 3 5 180", "plug 4 touch", "press 4"}) {
        world(lServed, lLine);
    }
    // Port 3 is written S3 here to show that both spellings work and that the output gives the
    // plain number either way. One round with no interval lets the command end by itself.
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
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the header.
    EXPECT_EQ(lCsv.out.rfind("ms,port1_compass\n", 0), 0u) << lCsv.out << lCsv.err;
    // The last comma of the output stands before the heading, the row's last column, which leaves
    // the varying time out of the comparison.
    EXPECT_EQ(lCsv.out.substr(lCsv.out.rfind(',')), ",123\n");
}

TEST(HiTechnicKindsTest, SayWhatIsPluggedInInstead) {
    ServedBrick lServed;
    world(lServed, "plug 1 accel");
    const CliRun lRun = run(lServed, {"sensor", "1", "compass"});
    EXPECT_EQ(lRun.exitCode, 1);
    // The two spellings of the maker's name differ on purpose in this expectation: the first
    // belongs to what the plugged sensor is reported as, the second to the kind that was asked
    // for. Making them alike would break the test.
    EXPECT_EQ(lRun.err, "ostrel: port 1 at address 0x02 has HiTechnc Accel., not a HiTechnic "
                        "Compass\n");
    EXPECT_EQ(lRun.out, "");
}

TEST(HiTechnicKindsTest, TheImuIsReadAndWatchedByItsNumbers) {
    ServedBrick lServed;
    // Only two values are set. Acceleration reads in thousandths of a g, so -0.25 becomes -250,
    // and the untouched z axis shows 1000, the 1 g of a brick lying still.
    for (const char* lLine : {"plug 3 imu", "rate-z 3 40", "accel-x 3 -0.25"}) {
        world(lServed, lLine);
    }
    EXPECT_EQ(run(lServed, {"sensor", "3", "imu"}).out,
              "gx 0, gy 0, gz 40, ax -250, ay 0, az 1000\n");
    // The name dimu is accepted as well, but the JSON type is imu under either name.
    EXPECT_EQ(run(lServed, {"sensor", "3", "dimu", "--json"}).out,
              "{\"port\":3,\"type\":\"imu\",\"gx\":0,\"gy\":0,\"gz\":40,\"ax\":-250,\"ay\":0,"
              "\"az\":1000}\n");
    const CliRun lCsv =
        run(lServed, {"watch", "3", "imu", "--count", "1", "--interval", "0", "--csv"});
    // A sensor with several numbers gets one column for each, with the number's name after the
    // kind, where the compass has just port1_compass.
    EXPECT_EQ(lCsv.out.rfind("ms,port3_imu_gx,port3_imu_gy,port3_imu_gz,port3_imu_ax,"
                             "port3_imu_ay,port3_imu_az\n",
                             0),
              0u)
        << lCsv.out << lCsv.err;
}

TEST(IrLinkCommandTest, SendsWhatTheReceiverHears) {
    ServedBrick lServed;
    world(lServed, "plug 2 irlink");
    // The cases also cover input that is tidied up in the output: S2 becomes port 2 and a small b
    // becomes B. With AB, two plain words give the JSON keys a and b, while a speed on either side
    // switches to keys such as speed_a and brake_b.
    const std::vector<TextAndJson> lCases = {
        {{"irlink", "2", "1", "A", "7"},
         "sent channel 1 A 7\n",
         "{\"port\":2,\"channel\":1,\"output\":\"A\",\"speed\":7,\"repeats\":1,\"message\":33908}"
         "\n"},
        {{"irlink", "S2", "4", "b", "-3"},
         "sent channel 4 B -3\n",
         "{\"port\":2,\"channel\":4,\"output\":\"B\",\"speed\":-3,\"repeats\":1,\"message\":46556}"
         "\n"},
        {{"irlink", "2", "2", "A", "brake"},
         "sent channel 2 A brake\n",
         "{\"port\":2,\"channel\":2,\"output\":\"A\",\"brake\":true,\"repeats\":1,\"message\":"
         "38026}\n"},
        {{"irlink", "2", "3", "AB", "forward", "backward"},
         "sent channel 3 A forward B backward\n",
         "{\"port\":2,\"channel\":3,\"a\":\"forward\",\"b\":\"backward\",\"repeats\":1,\"message\":"
         "8597}\n"},
        // A speed among the words: combo PWM.
        {{"irlink", "2", "1", "AB", "5", "brake", "--repeat", "3"},
         "sent channel 1 A 5 B brake 3 times\n",
         "{\"port\":2,\"channel\":1,\"speed_a\":5,\"brake_b\":true,\"repeats\":3,"
         "\"message\":18518}\n"},
    };
    expectTextAndJson(lServed, lCases);
    // The brick's inputs count from 0, so this is port 2. The list is a copy, which the later
    // change of sensor can't touch.
    const auto lHeard = lServed.brick->input(1).heard;
    // Text and JSON runs of the last case, three times each.
    ASSERT_GE(lHeard.size(), 7u);
    // Seven from the end is the message just before the last case's six, so it comes from the JSON
    // run of the case before. The size check above keeps this unsigned subtraction from wrapping
    // round.
    EXPECT_EQ(lHeard[lHeard.size() - 7], "channel 3 A forward B backward");
    EXPECT_EQ(std::vector<std::string>(lHeard.end() - 6, lHeard.end()),
              std::vector<std::string>(6, "channel 1 A forward 5 B brake"));
    // Another sensor now sits on the same port, so a command that worked before must fail with the
    // name of what it found.
    world(lServed, "plug 2 compass");
    const CliRun lWrong = run(lServed, {"irlink", "2", "1", "A", "7"});
    EXPECT_EQ(lWrong.exitCode, 1);
    EXPECT_EQ(lWrong.err, "ostrel: port 2 at address 0x02 has HiTechnc Compass, not a HiTechnic "
                          "IRLink\n");
}

TEST(IrLinkCommandTest, RefusesBadRequestsBeforeSending) {
    // Most values lie just outside what is allowed, such as channel 5 or speed 8. With AB, a
    // missing word, an unknown word and a speed out of range all get the same message.
    const std::pair<std::vector<std::string>, std::string> kCases[] = {
        {{"irlink", "2", "5", "A", "1"}, "CHANNEL"},
        {{"irlink", "2", "1", "C", "1"}, "the output A, B or AB"},
        {{"irlink", "2", "1", "A", "8"}, "a speed -7 to 7, brake or float"},
        {{"irlink", "2", "1", "A", "fast"}, "a speed -7 to 7, brake or float"},
        {{"irlink", "2", "1", "AB", "forward"}, "AB takes two words"},
        {{"irlink", "2", "1", "AB", "forward", "up"}, "AB takes two words"},
        {{"irlink", "2", "1", "AB", "3", "8"}, "AB takes two words"},
        {{"irlink", "2", "1", "A", "3", "--repeat", "6"}, "--repeat"},
    };
    for (const auto& [lArguments, lMessage] : kCases) {
        auto lAll = lArguments;
        lAll.insert(lAll.end(), {"--link", "tcp://127.0.0.1:1"});
        const CliRun lRun = runCli(lAll);
        // Exit code 2 together with the message shows that the arguments were judged first; an
        // attempt to connect would have failed differently.
        EXPECT_EQ(lRun.exitCode, 2) << lRun.err;
        EXPECT_NE(lRun.err.find(lMessage), std::string::npos) << lRun.err;
    }
}

TEST(I2cCommandTest, IdentifiesReadsAndWrites) {
    ServedBrick lServed;
    world(lServed, "plug 2 ultrasonic");
    world(lServed, "distance 2 42");
    EXPECT_EQ(run(lServed, {"i2c", "2", "identify"}).out, "LEGO Sonar V1.0\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "identify", "--json"}).out,
              "{\"port\":2,\"address\":2,\"version\":\"V1.0\",\"vendor\":\"LEGO\",\"device_type\":"
              "\"Sonar\"}\n");
    // The distance of 42 set above is 0x2A in register 0x42. The text output is in hexadecimal,
    // while the JSON run below names the same register as 66 and gives the byte as 42.
    EXPECT_EQ(run(lServed, {"i2c", "2", "read", "0x42", "2"}).out, "0x2A 0xFF\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "read", "66", "1", "--json"}).out,
              "{\"port\":2,\"address\":2,\"register\":66,\"bytes\":[42]}\n");
    EXPECT_EQ(run(lServed, {"i2c", "2", "write", "0x41", "0"}).out, "wrote 1 byte to 0x41\n");
    // Reading the register back proves that the write reached the device, beyond the tool saying
    // so.
    EXPECT_EQ(run(lServed, {"i2c", "2", "read", "0x41", "1"}).out, "0x00\n");
    // No device sits at this address, so the request itself is valid and the failure comes from
    // the bus, with exit code 1.
    const CliRun lNobody = run(lServed, {"i2c", "2", "--address", "0x20", "read", "0", "1"});
    EXPECT_EQ(lNobody.exitCode, 1);
    EXPECT_NE(lNobody.err.find("on port 2 address 0x20 failed"), std::string::npos) << lNobody.err;
}

// The port is switched to I2C for the command only: a touch sensor set up there reads as one
// again afterwards, whether a device answered or not.
TEST(I2cCommandTest, LeavesALegoSensorsPortAsItFoundIt) {
    ServedBrick lServed;
    world(lServed, "plug 1 touch");
    world(lServed, "press 1");
    // This reading sets the port up as a touch sensor, the state that must survive the I2C
    // commands. Without it the checks at the end would prove nothing, hence the ASSERT.
    ASSERT_EQ(run(lServed, {"sensor", "1", "touch"}).out, "pressed\n");
    EXPECT_EQ(run(lServed, {"i2c", "1", "identify"}).exitCode, 1);
    EXPECT_EQ(run(lServed, {"i2c", "1", "read", "0x42", "1"}).exitCode, 1);
    const std::string lPorts = run(lServed, {"ports", "--json"}).out;
    // Cutting at the first closing brace keeps the first port's object only, so that another
    // port's values can't satisfy the checks.
    const std::string lFirst = lPorts.substr(0, lPorts.find('}'));
    EXPECT_NE(lFirst.find("\"type\":1,\"mode\":32,"), std::string::npos) << lPorts;
    EXPECT_NE(lFirst.find("\"scaled\":1"), std::string::npos) << lPorts;
}

TEST(I2cCommandTest, RefusesBadRequestsBeforeSending) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Limits are tried from both sides where there are two: 0 and 17 bytes for a read of 1 to 16.
    // Address 0x100 is even but too large, and shares its message with the odd 0x03.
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
