// Every sensor kind read through KindSensor, decoded from scripted registers or analog
// readings with junk around what it reads; its identity refused when another device answers.
// The IRLink, which only sends, is written to the same registers.
#include "clocked_script.h"

#include <ostrel/hitechnic_ir_link.h>
#include <ostrel/sensor_kinds.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using OstrelTest::Bytes;

constexpr std::uint8_t kJunk = 0xA5;

// A brick with one device behind its I2C bus (at any address) and an analog line: LSWRITE
// sets the register pointer and writes, LSREAD gives the registers read, GETINPUTVALUES the
// raw value.
struct RegisterBrick {
    std::array<std::uint8_t, 256> registers;
    int raw = 0;
    std::uint8_t pointer = 0;
    std::uint8_t readLength = 0;
    Bytes writes; ///< Every register byte written after the register, in order.

    RegisterBrick() { registers.fill(kJunk); }
    void put(std::uint8_t vAt, const std::string& vBytes) {
        for (const char lByte : vBytes) {
            registers[vAt++] = static_cast<std::uint8_t>(lByte);
        }
    }

    std::vector<Bytes> answer(const Bytes& vSent) {
        Bytes lReply{0x02, vSent[1], 0x00};
        switch (vSent[1]) {
        case 0x07: // GETINPUTVALUES: port, valid, calibrated, type, mode, raw, ...
            lReply.insert(lReply.end(), {vSent[2], 1, 0, 0x06, 0x00, static_cast<std::uint8_t>(raw),
                                         static_cast<std::uint8_t>(raw >> 8), 0, 0, 0, 0, 0, 0});
            break;
        case 0x0F: // LSWRITE: port, sent, wanted, address, register, data
            readLength = vSent[4];
            pointer = vSent[6];
            for (std::size_t lIndex = 7; lIndex < vSent.size(); ++lIndex) {
                writes.push_back(vSent[lIndex]);
                registers[static_cast<std::uint8_t>(pointer + lIndex - 7)] = vSent[lIndex];
            }
            break;
        case 0x0E: lReply.push_back(readLength); break;
        case 0x10: {
            lReply.push_back(readLength);
            for (std::size_t lIndex = 0; lIndex < 16; ++lIndex) {
                lReply.push_back(lIndex < readLength
                                     ? registers[static_cast<std::uint8_t>(pointer + lIndex)]
                                     : 0x00);
            }
            break;
        }
        default: break;
        }
        return {lReply};
    }
};

std::string bytes(std::initializer_list<int> vBytes) {
    std::string lBytes;
    for (const int lByte : vBytes) {
        lBytes.push_back(static_cast<char>(lByte));
    }
    return lBytes;
}

struct Case {
    const char* kind;
    std::vector<std::pair<std::uint8_t, std::string>> registers; ///< identity included
    int raw;
    std::vector<int> values;
};

std::vector<int> readKind(const Case& vCase, RegisterBrick& vDevice, std::string& vProblem) {
    OstrelTest::ClockedScript lBrick;
    lBrick.script->responder = [&vDevice](const Bytes& vSent) { return vDevice.answer(vSent); };
    const Ostrel::SensorKind* lKind = Ostrel::findSensorKind(vCase.kind);
    EXPECT_NE(lKind, nullptr);
    if (lKind == nullptr || lKind->make == nullptr) {
        return {};
    }
    auto lSensor = lKind->make(lBrick.communication, 1);
    Ostrel::SensorValues lValues;
    if (!lSensor->read(lValues)) {
        vProblem = lSensor->problem();
        return {};
    }
    return std::vector<int>(lValues.value.begin(),
                            lValues.value.begin() + static_cast<long>(lValues.count));
}

const std::vector<Case>& cases() {
    static const std::vector<Case> kCases{
        {"gyro", {}, 640, {40}},
        {"gyro", {}, 555, {-45}},
        {"eopd", {}, 1023 - 300, {300}},
        {"eopd-long", {}, 0, {1023}},
        // angle / 2 and its odd degree, the total and the rpm high bytes first.
        {"angle",
         {{0x08, "HITECHNC"},
          {0x10, "AnglSnsr"},
          {0x42, bytes({0x5A, 0x01, 0xFF, 0xFF, 0xFE, 0x0C, 0xFF, 0x9C})}},
         0,
         {181, -500, -100}},
        {"angle",
         {{0x08, "HiTechnc"}, {0x10, "AnglSnsr"}, {0x42, bytes({0, 0, 0, 1, 0, 0, 0x01, 0x2C})}},
         0,
         {0, 65536, 300}},
        // Thousandths of an inch of mercury, tenths of a degree.
        {"barometer",
         {{0x08, "HiTechnc"}, {0x10, "Barometr"}, {0x42, bytes({0x74, 0xE1, 0x00, 0xD7})}},
         0,
         {101324, 215}},
        {"barometer",
         {{0x08, "HiTechnc"}, {0x10, "Barometr"}, {0x42, bytes({0x00, 0x00, 0xFF, 0xCE})}},
         0,
         {0, -50}},
        // No identity; 1/256 degree, high byte first.
        {"temperature", {{0x00, bytes({0x15, 0x80})}}, 0, {215, 707}},
        {"temperature", {{0x00, bytes({0xFF, 0x00})}}, 0, {-10, 302}},
        // Millimetres and millivolts low byte first; the module at 0x50.
        {"distance",
         {{0x08, "mndsnsrs"},
          {0x10, std::string("DIST\0\0\0\0", 8)},
          {0x42, bytes({0x2C, 0x01, 0xE8, 0x03})},
          {0x50, "\x04"}},
         0,
         {300, 1000, 4}},
        // Steering (signed), average, result bits, then 8 readings from 0x49.
        {"lineleader",
         {{0x08, "mndsnsrs"},
          {0x10, std::string("LineLdr\0", 8)},
          {0x42, bytes({0xF6, 30, 0x0C})},
          {0x49, bytes({100, 100, 0, 0, 100, 100, 100, 100})}},
         0,
         {-10, 30, 12, 100, 100, 0, 0, 100, 100, 100, 100}},
        // The gyro's WHO_AM_I at 0x0F, the accelerometer's bus address at 0x0D; the rates read
        // as a run from 0x28 (0xA8), low bytes first, the chip's y first; 8-bit accelerations
        // at 0x06, 64 to the g at the 2 g range.
        {"imu",
         {{0x0D, "\x1D"},
          {0x0F, "\xD3"},
          {0x06, bytes({64, 0xC0, 0x7F})},
          {0xA8, bytes({0x5B, 0xD3, 0xDB, 0x11, 0x00, 0x00})}},
         0,
         {40, -100, 0, 1000, -1000, 1984}},
    };
    return kCases;
}

TEST(KindSensorTest, DecodesEachKindAmongJunk) {
    for (const Case& lCase : cases()) {
        RegisterBrick lDevice;
        lDevice.raw = lCase.raw;
        for (const auto& [lAt, lBytes] : lCase.registers) {
            lDevice.put(lAt, lBytes);
        }
        std::string lProblem;
        EXPECT_EQ(readKind(lCase, lDevice, lProblem), lCase.values) << lCase.kind << lProblem;
    }
}

TEST(KindSensorTest, RefusesAnotherDevice) {
    for (const Case& lCase : cases()) {
        if (lCase.registers.empty() || lCase.registers.front().first != 0x08) {
            continue; // analog, or no identity to tell
        }
        RegisterBrick lDevice;
        for (const auto& [lAt, lBytes] : lCase.registers) {
            lDevice.put(lAt, lBytes);
        }
        lDevice.put(0x08, std::string("LEGO\0\0\0\0", 8));
        lDevice.put(0x10, std::string("Sonar\0\0\0", 8));
        std::string lProblem;
        EXPECT_TRUE(readKind(lCase, lDevice, lProblem).empty()) << lCase.kind;
        EXPECT_NE(lProblem.find("has LEGO Sonar, not a"), std::string::npos) << lProblem;
        EXPECT_TRUE(lDevice.writes.empty()) << lCase.kind << ": nothing set before the check";
    }
}

TEST(KindSensorTest, ImuRefusesChipsThatAreNotItsOwn) {
    const struct {
        std::uint8_t at;
        std::string bytes;
        const char* problem;
    } kWrong[] = {
        {0x0F, "\xD4",
         "0xD2 has a device whose register 0x0F reads 0xD4, not the Dexter dIMU's gyro"},
        {0x0D, "\x1C",
         "0x3A has a device whose register 0x0D reads 0x1C, not the Dexter dIMU's "
         "accelerometer"},
    };
    for (const auto& lWrong : kWrong) {
        RegisterBrick lDevice;
        lDevice.put(0x0D, "\x1D");
        lDevice.put(0x0F, "\xD3");
        lDevice.put(lWrong.at, lWrong.bytes);
        std::string lProblem;
        EXPECT_TRUE(readKind({"imu", {}, 0, {}}, lDevice, lProblem).empty());
        EXPECT_NE(lProblem.find(lWrong.problem), std::string::npos) << lProblem;
        EXPECT_TRUE(lDevice.writes.empty()) << "nothing set before both chips are checked";
    }
}

TEST(KindSensorTest, FieldsAreNamedForEveryKind) {
    for (const Ostrel::SensorKind& lKind : Ostrel::sensorKinds()) {
        EXPECT_EQ(lKind.make == nullptr, lKind.fields.empty()) << lKind.name;
    }
    const Ostrel::SensorKind* lKind = Ostrel::findSensorKind("gyro");
    ASSERT_NE(lKind, nullptr);
    EXPECT_EQ(Ostrel::sensorKindField(*lKind, 0), "rate");
    EXPECT_EQ(Ostrel::sensorKindField(*lKind, 1), "");
}

} // namespace

namespace {

// Each command is one write of the transmit buffer: the message's time slots (a pulse starts
// each mark: 8 slots for the start, 3 for a 0, 5 for a 1, then the stop pulse), length 11,
// Power Functions mode 2, start.
TEST(IrLinkTest, CodesEachCommandIntoTheTransmitBuffer) {
    RegisterBrick lDevice;
    lDevice.put(0x08, "HiTechnc");
    lDevice.put(0x10, std::string("IRLink\0\0", 8));
    OstrelTest::ClockedScript lBrick;
    lBrick.script->responder = [&lDevice](const Bytes& vSent) { return lDevice.answer(vSent); };
    Ostrel::HiTechnicIrLink lLink(lBrick.communication, 1);
    using Ostrel::PfDirect;
    using Ostrel::PfOutput;
    // Channel 1, combo direct (mode 1), B brake and A forward (0xD), check 0x3: 0x01D3.
    ASSERT_TRUE(lLink.setOutputs(1, PfDirect::Forward, PfDirect::Brake)) << lLink.problem();
    EXPECT_EQ(lDevice.writes, (Bytes{0x80, 0x92, 0x49, 0x24, 0x21, 0x09, 0x09, 0x21, 0x08, 0x00,
                                     0x00, 11, 0x02, 0x01}));
    const struct {
        std::function<bool()> send;
        int message;
    } kCommands[] = {
        // Single output PWM (mode 4, output in bit 0); the toggle bit flips on each one.
        {[&] { return lLink.setMotor(2, PfOutput::B, -7); }, 0x959A},
        {[&] { return lLink.setMotor(2, PfOutput::B, -7); }, 0x1592},
        {[&] { return lLink.brakeMotor(4, PfOutput::A); }, 0xB488},
        {[&] { return lLink.setMotor(3, PfOutput::A, 0); }, 0x2409},
        // Combo PWM: escape bit and channel, B's code, A's code; no toggle bit.
        {[&] { return lLink.setSpeeds(1, 3, -2); }, 0x4E36},
        {[&] { return lLink.setSpeeds(4, -7, Ostrel::HiTechnicIrLink::kBrake); }, 0x7899},
        {[&] { return lLink.setSpeeds(2, 7, 0); }, 0x507D},
    };
    for (const auto& lCommand : kCommands) {
        lDevice.writes.clear();
        EXPECT_TRUE(lCommand.send());
        EXPECT_EQ(lLink.lastMessage(), lCommand.message);
        EXPECT_EQ(lDevice.writes.size(), 14u);
    }
    lDevice.writes.clear();
    ASSERT_TRUE(lLink.setSpeeds(1, 3, -2));
    EXPECT_EQ(lDevice.writes, (Bytes{0x80, 0x90, 0x92, 0x10, 0x84, 0x92, 0x10, 0x90, 0x84, 0x80,
                                     0x00, 11, 0x02, 0x01}));
    lDevice.writes.clear();
    EXPECT_FALSE(lLink.setMotor(0, PfOutput::A, 1));
    EXPECT_FALSE(lLink.setSpeeds(1, -8, 0));
    EXPECT_FALSE(lLink.setSpeeds(1, 0, 9));
    EXPECT_FALSE(lLink.setRepeats(0));
    EXPECT_FALSE(lLink.setRepeats(6));
    EXPECT_EQ(lLink.repeats(), 1);
    EXPECT_FALSE(lLink.setMotor(1, PfOutput::A, 8));
    EXPECT_FALSE(lLink.setOutputs(5, PfDirect::Float, PfDirect::Float));
    EXPECT_TRUE(lDevice.writes.empty()) << "refused before anything is sent";

    lDevice.put(0x10, std::string("Compass ", 8));
    Ostrel::HiTechnicIrLink lOther(lBrick.communication, 1);
    EXPECT_FALSE(lOther.setMotor(1, PfOutput::A, 1));
    EXPECT_NE(lOther.problem().find("has HiTechnc Compass, not a HiTechnic IRLink"),
              std::string::npos)
        << lOther.problem();
    EXPECT_TRUE(lDevice.writes.empty());
}

} // namespace
