// The generic I2C device and the sensor detail calls against scripted replies.
#include "clocked_script.h"
#include "reply_payload.h"

#include <ostrel/hitechnic_sensors.h>
#include <ostrel/i2c_device.h>
#include <ostrel/sensor.h>

#include <gtest/gtest.h>

namespace {

using OstrelTest::Bytes;
using OstrelTest::I2cScript;
using OstrelTest::replyPayload;

// Both lengths leave out the leading 0x02 of a reply: 19 is command, status, count and 16 data
// bytes, and 15 is a 16-byte GETINPUTVALUES reply without its first byte.
constexpr std::size_t kLsReadReply = 19;
constexpr std::size_t kGetInputValuesReply = 15;

// The LSREAD payload: `vData` as the newest bytes after `vOlder` older ones, junk behind.
Bytes lsRead(const Bytes& vOlder, const Bytes& vData) {
    // Dropping command and status leaves 17 bytes, a count and 16 of data, so both arguments
    // together may hold 16 at most. Six older bytes and {7, 8, 9} give a count of 9 with the data
    // at 7 to 9; the 0xEE behind shows up if a decoder reads past the count.
    Bytes lPayload(kLsReadReply - 2, 0xEE);
    lPayload[0] = static_cast<std::uint8_t>(vOlder.size() + vData.size());
    std::copy(vOlder.begin(), vOlder.end(), lPayload.begin() + 1);
    std::copy(vData.begin(), vData.end(), lPayload.begin() + 1 + static_cast<long>(vOlder.size()));
    return lPayload;
}

struct DeviceFixture {
    // The default port and address are the 0x02 and 0x10 seen in the expected telegrams.
    explicit DeviceFixture(I2cScript vScript, int vPort = 2, int vAddress = 0x10)
        : device(brick.communication, vPort, vAddress) {
        brick.script->responder = OstrelTest::i2cBrick(std::move(vScript));
    }
    const std::vector<Bytes>& sent() const { return brick.script->sent; }

    // Must be declared before `device`, whose constructor uses its communication; members are
    // initialized in order of declaration.
    OstrelTest::ClockedScript brick;
    Ostrel::I2cDevice device;
};

// Status and read requests carry only the port, here the fixture's default, so they do not fit a
// fixture on another port.
const Bytes kStatus{0x00, 0x0E, 0x02};
const Bytes kRead{0x00, 0x10, 0x02};

TEST(I2cDeviceTest, RequestsAreByteExact) {
    // A register read takes three telegrams: an LSWRITE with 2 bytes to send and 6 wanted,
    // followed by address and register, then the status request, then LSREAD.
    DeviceFixture lRead({{0x00}, {{0x00, 6}}, 0x00, lsRead({}, {1, 2, 3, 4, 5, 6})});
    std::uint8_t lBytes[6] = {};
    ASSERT_TRUE(lRead.device.readRegisters(0x42, lBytes, sizeof lBytes));
    EXPECT_EQ(lRead.sent(),
              (std::vector<Bytes>{{0x00, 0x0F, 0x02, 0x02, 0x06, 0x10, 0x42}, kStatus, kRead}));
    EXPECT_EQ(Bytes(lBytes, lBytes + 6), (Bytes{1, 2, 3, 4, 5, 6}));

    // The length sent is 4 because address and register count along with the two data bytes; 0
    // bytes are wanted back.
    DeviceFixture lWrite({{0x00}, {{0x00, 0}}, 0x00, {}});
    const std::uint8_t lData[] = {0x43, 0x01};
    ASSERT_TRUE(lWrite.device.writeRegisters(0x41, lData, sizeof lData));
    EXPECT_EQ(lWrite.sent(),
              (std::vector<Bytes>{{0x00, 0x0F, 0x02, 0x04, 0x00, 0x10, 0x41, 0x43, 0x01}, kStatus}))
        << "a write waits for its transfer to end, then reads nothing";

    // Port setup is one telegram that sets the input type to 0x0B and the mode to 0x00, with no
    // I2C traffic.
    DeviceFixture lSetUp({});
    EXPECT_TRUE(lSetUp.device.setUpPort());
    EXPECT_EQ(lSetUp.sent(), (std::vector<Bytes>{{0x00, 0x05, 0x02, 0x0B, 0x00}}));
}

TEST(I2cDeviceTest, ReadsTakeTheNewestBytesAmongOlderOnes) {
    // Nine bytes are waiting and three are wanted, so the last three count; taking the first three
    // would give 9, 9, 9.
    DeviceFixture lFixture({{0x00}, {{0x00, 9}}, 0x00, lsRead({9, 9, 9, 9, 9, 9}, {7, 8, 9})});
    std::uint8_t lBytes[3] = {};
    ASSERT_TRUE(lFixture.device.readRegisters(0x10, lBytes, sizeof lBytes));
    EXPECT_EQ(Bytes(lBytes, lBytes + 3), (Bytes{7, 8, 9}));

    // Two bytes for a read of three is a failure, and the caller's buffer keeps its contents: a
    // partial copy would have put 1 in the first byte.
    DeviceFixture lShort({{0x00}, {{0x00, 2}}, 0x00, lsRead({}, {1, 2})});
    std::uint8_t lUntouched[3] = {0x55, 0x55, 0x55};
    EXPECT_FALSE(lShort.device.readRegisters(0x10, lUntouched, sizeof lUntouched))
        << "fewer bytes than asked for";
    EXPECT_EQ(lUntouched[0], 0x55);
}

TEST(I2cDeviceTest, BadRequestsAreRefusedBeforeSending) {
    struct Case {
        const char* name;
        int port;
        int address;
        bool write;
        std::size_t count;
    };
    // Each case breaks one limit. 0x100 and -2 are even, so they test the range and not the
    // parity. A transfer holds 16 bytes, which stops a read at 16 and a write at 14 data bytes,
    // since address and register take two: 15 would make 17.
    const Case lCases[] = {
        {"odd address", 0, 0x03, false, 1},    {"address over 0xFE", 0, 0x100, false, 1},
        {"negative address", 0, -2, false, 1}, {"port 4", 4, 0x02, false, 1},
        {"port -1", -1, 0x02, true, 1},        {"read of 17", 0, 0x02, false, 17},
        {"read of none", 0, 0x02, false, 0},   {"write of 15", 0, 0x02, true, 15},
    };
    for (const Case& lCase : lCases) {
        // Constructing a device with a bad port or address succeeds; the refusal comes with the
        // request. A new fixture per case keeps the sent list separate.
        DeviceFixture lFixture({}, lCase.port, lCase.address);
        // Larger than the biggest count tried, 17, so a request that slipped through would stay
        // inside the buffer.
        std::uint8_t lBytes[20] = {};
        const bool lDone = lCase.write ? lFixture.device.writeRegisters(0x41, lBytes, lCase.count)
                                       : lFixture.device.readRegisters(0x42, lBytes, lCase.count);
        EXPECT_FALSE(lDone) << lCase.name;
        EXPECT_TRUE(lFixture.sent().empty()) << lCase.name;
        // Said as a refusal, not left to whatever the exchange before ended with.
        EXPECT_EQ(lFixture.brick.communication->lastOutcome().code, Comm::OutcomeCode::BadRequest)
            << lCase.name;
    }
    // isUsable() reports the bad address without a request, and the port setup and identity calls
    // refuse it too.
    DeviceFixture lOdd({}, 0, 0x03);
    EXPECT_FALSE(lOdd.device.isUsable());
    EXPECT_FALSE(lOdd.device.setUpPort());
    EXPECT_FALSE(lOdd.device.identify());
    EXPECT_TRUE(lOdd.sent().empty());
}

TEST(I2cDeviceTest, IdentityIsThreeReadsTrimmed) {
    // The scripted brick answers every read with the same bytes: enough to see the trimming.
    DeviceFixture lFixture(
        {{0x00}, {{0x00, 8}}, 0x00, lsRead({}, {'C', 'o', 'm', 'p', 'a', 's', 's', ' '})});
    const auto lIdentity = lFixture.device.identify();
    ASSERT_TRUE(lIdentity);
    EXPECT_EQ(lIdentity->deviceType, "Compass");
    // Three reads of three telegrams each, so the LSWRITEs are at 0, 3 and 6, asking for 8 bytes
    // from registers 0x00, 0x08 and 0x10.
    ASSERT_EQ(lFixture.sent().size(), 9u);
    EXPECT_EQ(lFixture.sent()[0], (Bytes{0x00, 0x0F, 0x02, 0x02, 0x08, 0x10, 0x00}));
    EXPECT_EQ(lFixture.sent()[3], (Bytes{0x00, 0x0F, 0x02, 0x02, 0x08, 0x10, 0x08}));
    EXPECT_EQ(lFixture.sent()[6], (Bytes{0x00, 0x0F, 0x02, 0x02, 0x08, 0x10, 0x10}));
}

// The accelerometer's 10-bit axes from scripted bytes: upper 8 bits signed, lower 2 apart.
TEST(HiTechnicDecodingTest, AccelerationAxesAreSignedTenBits) {
    OstrelTest::ClockedScript lBrick;
    // The answers follow the order of reading: version, maker and type for the identity check,
    // then the axes. The older 0x33 in front of the axes would shift them all if it were not
    // skipped.
    auto lAnswers = std::make_shared<std::vector<Bytes>>(
        std::vector<Bytes>{lsRead({}, {'V', '1', '.', '2', 0, 0, 0, 0}),
                           lsRead({}, {'H', 'I', 'T', 'E', 'C', 'H', 'N', 'C'}),
                           lsRead({}, {'A', 'c', 'c', 'e', 'l', '.', ' ', ' '}),
                           lsRead({0x33}, {0x32, 0xFF, 0x80, 0x00, 0x03, 0x02})});
    // Shared because the lambda captures by value and could not change a plain counter of its own.
    auto lNext = std::make_shared<std::size_t>(0);
    lBrick.script->responder = [lAnswers, lNext](const Bytes& vSent) {
        Bytes lReply{0x02, vSent[1], 0x00};
        if (vSent[1] == 0x0E) {
            lReply.push_back(8);
        } else if (vSent[1] == 0x10) {
            // Once the list is used up the last answer repeats, so further reads get the axes
            // again.
            const Bytes& lPayload = (*lAnswers)[std::min(*lNext, lAnswers->size() - 1)];
            ++*lNext;
            lReply.insert(lReply.end(), lPayload.begin(), lPayload.end());
        }
        return std::vector<Bytes>{lReply};
    };
    Ostrel::HiTechnicAccelerometer lSensor(lBrick.communication, 0);
    const auto lAcceleration = lSensor.getAcceleration();
    ASSERT_TRUE(lAcceleration) << lSensor.problem();
    // The three upper bytes come first and the three lower ones after them, so x pairs 0x32 with
    // 0x00, y 0xFF with 0x03 and z 0x80 with 0x02.
    EXPECT_EQ(lAcceleration->x, 200);  // 0x32 << 2
    EXPECT_EQ(lAcceleration->y, -1);   // -1 << 2 | 3
    EXPECT_EQ(lAcceleration->z, -510); // -128 << 2 | 2
}

TEST(SensorDetailTest, DecodesEveryFieldAmongJunk) {
    auto lTransport = OstrelTest::makeScriptedTransport();
    // Low bytes come first: FF 03 is raw 1023, 34 02 is normalized 564 and F6 FF is scaled -10.
    // Raw and normalized differ so that a mix-up shows.
    lTransport.script->responder = OstrelTest::replyWith(replyPayload(kGetInputValuesReply,
                                                                      {{2, 1},
                                                                       {3, 1},
                                                                       {5, 0x05},
                                                                       {6, 0x80},
                                                                       {7, 0xFF},
                                                                       {8, 0x03},
                                                                       {9, 0x34},
                                                                       {10, 0x02},
                                                                       {11, 0xF6},
                                                                       {12, 0xFF}},
                                                                      0xC3));
    Ostrel::Sensor lSensor;
    lSensor.setCommunication(lTransport.communication);
    lSensor.setPort(1);
    const auto lValues = lSensor.getInputValues();
    ASSERT_TRUE(lValues);
    EXPECT_TRUE(lValues->valid);
    EXPECT_EQ(lValues->type, 0x05);
    EXPECT_EQ(lValues->mode, 0x80);
    EXPECT_EQ(lValues->raw, 1023);
    EXPECT_EQ(lValues->normalized, 564);
    EXPECT_EQ(lValues->scaled, -10);
    EXPECT_EQ(lTransport.script->sent, (std::vector<Bytes>{{0x00, 0x07, 0x01}}));

    EXPECT_TRUE(lSensor.resetScaledValue());
    EXPECT_EQ(lTransport.script->sent.back(), (Bytes{0x00, 0x08, 0x01}));

    // Emptying the responder silences the brick. Each call reports that in its own way: an empty
    // optional, false, or the status NoReading.
    lTransport.script->responder = nullptr;
    EXPECT_FALSE(lSensor.getInputValues()) << "no reply: no values";
    EXPECT_FALSE(lSensor.resetScaledValue());
    EXPECT_EQ(lSensor.read().status, Ostrel::SensorReading::Status::NoReading);
}

} // namespace
