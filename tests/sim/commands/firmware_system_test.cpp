// The system commands beyond files and modules as firmware 1.29's comm module answers them.
#include "sim_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace OstrelTest;

TEST(FirmwareSystem, AnswersAsTheCommModuleDoes) {
    // A poll reply has five bytes before its data, so 59 bytes fill a 64-byte telegram exactly,
    // and asking for 60 is refused with 0x8A and no data. In the last case the order matters: the
    // search for "*.*" comes after the flash is emptied and must find nothing, status 0x87.
    expectBrickAnswers({
        {"polling always succeeds and answers as many bytes as asked",
         {{{0x01, 0xA1, 0x00}, {0x02, 0xA1, 0x00, 0x00, 0x00}},
          {{0x01, 0xA1, 0x01}, {0x02, 0xA1, 0x00, 0x01, 0x00}},
          {{0x01, 0xA1, 0x07}, {0x02, 0xA1, 0x00, 0x07, 0x00}},
          {{0x01, 0xA2, 0x00, 10}, join({{0x02, 0xA2, 0x00, 0x00, 0x00}, zeros(10)})},
          {{0x01, 0xA2, 0x05, 59}, join({{0x02, 0xA2, 0x00, 0x05, 0x00}, zeros(59)})},
          {{0x01, 0xA2, 0x00, 60}, {0x02, 0xA2, 0x8A, 0x00, 0x00}}}},
        {"no firmware download or factory reset where the link is not USB",
         {{{0x01, 0x97, 'L', 'e', 't', '\'', 's', ' ', 'd', 'a',
            'n',  'c',  'e', ':', ' ', 'b',  'o', 'o', 't', 0},
           {0x02, 0x97, 0x8A, 0x00, 0x00, 0x00, 0x00}},
          {{0x01, 0xA4}, {0x02, 0xA4, 0x8A}}}},
        {"the Bluetooth address, as GET DEVICE INFO gives it",
         {{{0x01, 0x9A}, {0x02, 0x9A, 0x00, 0x00, 0x16, 0x53, 0x0A, 0x7E, 0x51, 0x00}}}},
        {"an opcode the firmware does not know is answered as long as it came",
         {{{0x01, 0x99, 0x05}, {0x02, 0x99, 0x00, 0x00, 0x00}},
          {{0x01, 0xA3}, {0x02, 0xA3, 0x00, 0x00}},
          {{0x81, 0x99, 0x05}, {}}}},
        {"DELETE USER FLASH leaves no file",
         {{{0x01, 0xA0}, {0x02, 0xA0, 0x00}},
          {join({{0x01, 0x86}, nameField("*.*")}), join({{0x02, 0x86, 0x87, 0x00}, zeros(24)})}}},
    });
}

// A Bluetooth telegram is preceded by two length bytes that count against the 128 available.
// Asking for 121 bytes gives 5 + 121 = 126, which with those two just fits; 122 would come to 129.
TEST(FirmwareSystem, PollingOverBluetoothKeepsRoomForTheLengthBytes) {
    SimBrick lSim;
    Sim::ReceiveBuffer lBuffer;
    // The channel decides the limit, so the test calls the brick directly with a buffer marked as
    // Bluetooth.
    lBuffer.channel = Sim::Channel::Bluetooth;
    std::uint8_t lReply[128];
    const std::uint8_t lMost[] = {0x01, 0xA2, 0x00, 121};
    EXPECT_EQ(lSim.brick.handleTelegram(lBuffer, lMost, sizeof lMost, lReply), 126u);
    EXPECT_EQ(lReply[2], 0x00);
    const std::uint8_t lTooMany[] = {0x01, 0xA2, 0x00, 122};
    // The refusal is the bare five-byte header, with the status in byte 2.
    EXPECT_EQ(lSim.brick.handleTelegram(lBuffer, lTooMany, sizeof lTooMany, lReply), 5u);
    EXPECT_EQ(lReply[2], 0x8A);
}

} // namespace
