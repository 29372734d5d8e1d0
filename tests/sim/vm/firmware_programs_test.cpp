// Programs, sound files and mailboxes as firmware 1.29's command module answers them.
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace OstrelTest;

// Sends raw direct-command telegrams to a simulated brick and compares its replies byte for byte.
// Small builders put together a request or the reply expected for it, and a table pairs the two,
// with an empty reply where the brick must stay silent. Within a table case the telegrams run in
// order and build on what earlier ones left, such as the running program and queued messages; a
// case counts on no program running when it begins. The second test sets motors and a touch sensor
// going and checks what starting and stopping a program clear.
Bytes start(const std::string& vName) { return join({{0x00, 0x00}, nameField(vName)}); }
Bytes playFile(const std::string& vName) { return join({{0x00, 0x02, 0x00}, nameField(vName)}); }
const Bytes kStop{0x00, 0x01};
const Bytes kProgramName{0x00, 0x11};
// The name is expected back as the start request spelled it: after start("demo.RXE") the reply
// must hold demo.RXE.
Bytes programName(const std::string& vName) { return join({{0x02, 0x11, 0x00}, nameField(vName)}); }
const Bytes kNoProgramName = join({{0x02, 0x11, 0xEC}, zeros(20)});

// vSize goes out as given, whatever the length of vMessage, so a case can choose both. It counts
// the closing NUL: "hi" needs 3.
Bytes messageWrite(std::uint8_t vInbox, std::uint8_t vSize, Bytes vMessage) {
    return join({{0x00, 0x09, vInbox, vSize}, vMessage});
}
Bytes messageRead(std::uint8_t vQueue, std::uint8_t vLocal) {
    return {0x00, 0x13, vQueue, vLocal, 0x01};
}
// The size byte counts the NUL, so "hi" gives 3 and an empty message 1, while the text is padded
// to 59 bytes. vText may have at most 58 characters, or the NUL no longer fits.
Bytes message(std::uint8_t vLocal, const std::string& vText) {
    Bytes lText(vText.begin(), vText.end());
    lText.resize(59, 0);
    return join({{0x02, 0x13, 0x00, vLocal, static_cast<std::uint8_t>(vText.size() + 1)}, lText});
}
// Size 0 sets this apart from an empty message, whose size is 1.
Bytes noMessage(std::uint8_t vStatus, std::uint8_t vLocal) {
    return join({{0x02, 0x13, vStatus, vLocal, 0}, zeros(59)});
}

TEST(FirmwarePrograms, AnswersAsTheCommandModuleDoes) {
    // In the MESSAGEWRITE case inbox 25 gives 0xC0 while the message lacks its NUL and 0xEE once
    // the message is good; inbox 19 with a good message gets as far as 0xEC, as no program runs.
    // 59 bytes pass the size check, 60 do not.
    expectBrickAnswers({
        {"a missing file is out of range; any file that exists is taken",
         {{start("Nothing.rxe"), {0x02, 0x00, 0xC0}},
          {playFile("Nothing.rso"), {0x02, 0x02, 0xC0}},
          {start("! Click.rso"), {0x02, 0x00, 0x00}},
          {start("RPGReader.sys"), {0x02, 0x00, 0x00}},
          {kProgramName, kNoProgramName},
          {playFile("Demo.rxe"), {0x02, 0x02, 0x00}},
          {start("demo.RXE"), {0x02, 0x00, 0x00}},
          {kProgramName, programName("demo.RXE")}}},
        {"a second start while a program runs changes nothing",
         {{start("Demo.rxe"), {0x02, 0x00, 0x00}},
          {start("Try-Touch.rtm"), {0x02, 0x00, 0x00}},
          {kProgramName, programName("Demo.rxe")},
          {kStop, {0x02, 0x01, 0x00}},
          {kStop, {0x02, 0x01, 0xEC}},
          {start("Try-Touch.rtm"), {0x02, 0x00, 0x00}},
          {kProgramName, programName("Try-Touch.rtm")}}},
        {"MESSAGEWRITE checks the message, then the inbox, then the program",
         {{messageWrite(25, 0, {}), {0x02, 0x09, 0xC0}},
          {messageWrite(25, 60, zeros(60)), {0x02, 0x09, 0xC0}},
          {messageWrite(25, 2, {'h', 'i'}), {0x02, 0x09, 0xC0}},
          {messageWrite(25, 3, {'h', 'i', 0}), {0x02, 0x09, 0xEE}},
          {messageWrite(19, 3, {'h', 'i', 0}), {0x02, 0x09, 0xEC}},
          {messageWrite(0, 59, zeros(59)), {0x02, 0x09, 0xEC}}}},
        {"every queue 0-19 takes a message; the local inbox is only echoed",
         {{start("Demo.rxe"), {0x02, 0x00, 0x00}},
          {messageWrite(12, 3, {'h', 'i', 0}), {0x02, 0x09, 0x00}},
          {messageWrite(19, 1, {0}), {0x02, 0x09, 0x00}},
          {messageRead(12, 0x33), message(0x33, "hi")},
          {messageRead(12, 0x33), noMessage(0x40, 0x33)},
          {messageRead(19, 0), message(0, "")},
          {messageRead(20, 0), noMessage(0xEE, 0)},
          {kStop, {0x02, 0x01, 0x00}},
          {messageRead(12, 0), noMessage(0xEC, 0)}}},
        {"another brick's mailbox reply lands in the queue it names, unanswered",
         {{start("Demo.rxe"), {0x02, 0x00, 0x00}},
          {join({{0x02, 0x13, 0x00, 5, 3}, {'h', 'i', 0}}), {}},
          {messageRead(5, 0), message(0, "hi")},
          {join({{0x02, 0x13, 0xEC, 5, 3}, {'n', 'o', 0}}), {}},
          {join({{0x02, 0x13, 0x40, 5, 0}}), {}},
          {join({{0x02, 0x13, 0x00, 5, 2}, {'n', 'o'}}), {}},
          {join({{0x02, 0x13, 0x00, 20, 3}, {'n', 'o', 0}}), {}},
          {join({{0x02, 0x09, 5, 3}, {'n', 'o', 0}}), {}},
          {messageRead(5, 0), noMessage(0x40, 0)}}},
        {"a read without the reply bit reads nothing; 0x82 runs as a command, unanswered",
         {{start("Demo.rxe"), {0x02, 0x00, 0x00}},
          {messageWrite(3, 3, {'h', 'i', 0}), {0x02, 0x09, 0x00}},
          {{0x80, 0x13, 3, 0, 1}, {}},
          {{0x82, 0x13, 3, 0, 1}, {}},
          {messageRead(3, 0), message(0, "hi")},
          {join({{0x82, 0x09, 4, 3}, {'y', 'o', 0}}), {}},
          {messageRead(4, 0), message(0, "yo")},
          {{0x82, 0x01}, {}},
          {kProgramName, kNoProgramName}}},
    });
}

TEST(FirmwarePrograms, StartingOrStoppingResetsEveryMotorAndInput) {
    SimBrick lSim;
    lSim.brick.plug(0, Sim::Device::Touch);
    lSim.brick.setPressed(0, true);
    const auto lMoveAndSense = [&lSim] {
        for (std::uint8_t lPort = 0; lPort < 3; ++lPort) {
            // Power 75, motor on, run state running, and a tacho limit of 0, which means no limit,
            // so the motor is still turning when it is read.
            lSim.ask({0x00, 0x04, lPort, 75, 0x01, 0, 0, 0x20, 0, 0, 0, 0});
        }
        lSim.ask({0x00, 0x05, 0x00, 0x01, 0x20});
        lSim.wait(500);
        ASSERT_NE(lSim.ask({0x00, 0x06, 0x00})[13], 0); // TachoCount moved
        ASSERT_EQ(lSim.ask({0x00, 0x07, 0x00})[12], 1); // pressed
    };
    const auto lExpectReset = [&lSim](const char* vWhen) {
        for (std::uint8_t lPort = 0; lPort < 3; ++lPort) {
            const Bytes lMotor = lSim.ask({0x00, 0x06, lPort});
            // Skips reply type, command, status and port; the 21 bytes left run from the power to
            // the rotation count.
            EXPECT_EQ(Bytes(lMotor.begin() + 4, lMotor.end()), zeros(21)) << vWhen;
        }
        for (std::uint8_t lPort = 0; lPort < 4; ++lPort) {
            // Not valid yet, type and mode none, raw, normalized, scaled and calibrated 0.
            EXPECT_EQ(lSim.ask({0x00, 0x07, lPort}), join({{0x02, 0x07, 0x00, lPort}, zeros(12)}))
                << vWhen;
        }
    };
    lMoveAndSense();
    ASSERT_EQ(lSim.ask(start("Demo.rxe")), (Bytes{0x02, 0x00, 0x00}));
    lExpectReset("after the start");
    // Set up again, since the start cleared it all. Demo.rxe has to outlast the 500 ms wait in
    // here, or the stop would answer 0xEC.
    lMoveAndSense();
    ASSERT_EQ(lSim.ask(kStop), (Bytes{0x02, 0x01, 0x00}));
    lExpectReset("after the stop");
}

} // namespace
