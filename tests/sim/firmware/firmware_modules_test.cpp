// The firmware's modules as the 1.29 loader lists them, and their IO maps.
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace OstrelTest;

// Starts a search by name or pattern, without regard to case. The following modules are asked for
// with 0x91, which takes a handle byte in place of a pattern.
Bytes firstModule(const std::string& vPattern) { return join({{0x01, 0x90}, nameField(vPattern)}); }
// The loader's module search has no handle of its own: the reply's handle byte is 0, and the
// module's own size is never filled in.
Bytes module(std::uint8_t vOpcode, const std::string& vName, std::uint32_t vId,
             unsigned int vIoMapSize) {
    // The IO map size is an unsigned 16-bit field. The command module's 32828 fits, but would turn
    // negative if read as signed.
    return join(
        {{0x02, vOpcode, 0x00, 0x00}, nameField(vName), u32le(vId), u32le(0), u16le(vIoMapSize)});
}
// The 31 zeros stand for the handle (1), name (20), id (4), size (4) and IO map size (2), so a
// failure is as long as a hit.
Bytes noModule(std::uint8_t vOpcode, std::uint8_t vStatus) {
    return join({{0x02, vOpcode, vStatus}, zeros(31)});
}
Bytes closeSearch(std::uint8_t vHandle) { return {0x01, 0x92, vHandle}; }
// A constant is enough, because the reply's handle byte is 0 whatever handle the request named,
// 0x37 included.
const Bytes kClosed{0x02, 0x92, 0x00, 0x00};

// Offset and count are in bytes, and their sum may reach the map's size but not pass it.
Bytes readIoMap(std::uint32_t vId, unsigned int vOffset, unsigned int vCount) {
    return join({{0x01, 0x94}, u32le(vId), u16le(vOffset), u16le(vCount)});
}
// Count and data are given separately because they disagree on a failure: the count is 0, yet
// zeros still fill the reply. After 9 header bytes there is room for 55 in a reply of 64, which is
// why a refused read of 100 brings 55.
Bytes ioMapRead(std::uint8_t vStatus, std::uint32_t vId, unsigned int vCount, Bytes vData) {
    return join({{0x02, 0x94, vStatus}, u32le(vId), u16le(vCount), vData});
}

// As with the file tests, each case needs a new brick, because a search left open would make the
// next one fail with 0x81. Unlike a file search, one that finds no module still has to be closed.
TEST(FirmwareModules, AnswersAsTheLoaderDoes) {
    // The map limits are tried from both sides. The display's map has 1720 bytes, so 8 from 1712
    // just fit and 8 from 1715 do not. The Ui map has 40, so 2 bytes written at 38 fit and at 39
    // are refused with count 0. In the file open, 0x24, 0x1D is 7460, low byte first.
    expectBrickAnswers({
        {"the modules, in the firmware's order, with their ids and IO map sizes",
         {{firstModule("*.*"), module(0x90, "Comm.mod", 0x00050001, 1896)},
          {{0x01, 0x91, 0x00}, module(0x91, "Input.mod", 0x00030001, 416)},
          {{0x01, 0x91, 0x00}, module(0x91, "Button.mod", 0x00040001, 36)},
          {{0x01, 0x91, 0x00}, module(0x91, "Display.mod", 0x000A0001, 1720)},
          {{0x01, 0x91, 0x00}, module(0x91, "Loader.mod", 0x00090001, 8)},
          {{0x01, 0x91, 0x00}, module(0x91, "Low Speed.mod", 0x000B0001, 167)},
          {{0x01, 0x91, 0x00}, module(0x91, "Output.mod", 0x00020001, 100)},
          {{0x01, 0x91, 0x00}, module(0x91, "Sound.mod", 0x00080001, 30)},
          {{0x01, 0x91, 0x00}, module(0x91, "IOCtrl.mod", 0x00060001, 2)},
          {{0x01, 0x91, 0x00}, module(0x91, "Command.mod", 0x00010001, 32828)},
          {{0x01, 0x91, 0x00}, module(0x91, "Ui.mod", 0x000C0001, 40)},
          {{0x01, 0x91, 0x00}, noModule(0x91, 0x90)}}},
        {"one search at a time, open even when it found nothing, closed whatever the handle",
         {{firstModule("Led.mod"), noModule(0x90, 0x90)},
          {firstModule("Display.mod"), noModule(0x90, 0x81)},
          {closeSearch(0x37), kClosed},
          {firstModule("ui.MOD"), module(0x90, "Ui.mod", 0x000C0001, 40)},
          {closeSearch(0x00), kClosed},
          {firstModule("LowSpeed.mod"), noModule(0x90, 0x90)},
          {closeSearch(0x00), kClosed},
          {firstModule("low speed.*"), module(0x90, "Low Speed.mod", 0x000B0001, 167)},
          {closeSearch(0x00), kClosed},
          {firstModule("*.mod"), module(0x90, "Comm.mod", 0x00050001, 1896)}}},
        {"module searches take none of the 16 file handles",
         {{firstModule("*.*"), module(0x90, "Comm.mod", 0x00050001, 1896)},
          {join({{0x01, 0x80}, nameField("Demo.rxe")}),
           {0x02, 0x80, 0x00, 0x00, 0x24, 0x1D, 0, 0}}}},
        {"IO map reads answer as many bytes as asked; what lies outside the map reads nothing",
         {{readIoMap(0x000A0001, 1000, 8), ioMapRead(0x00, 0x000A0001, 8, zeros(8))},
          {readIoMap(0x000A0001, 1715, 8), ioMapRead(0x91, 0x000A0001, 0, zeros(8))},
          {readIoMap(0x000A0001, 1712, 8), ioMapRead(0x00, 0x000A0001, 8, zeros(8))},
          {readIoMap(0x00070001, 0, 4), ioMapRead(0x90, 0x00070001, 0, zeros(4))},
          {readIoMap(0x00040001, 0, 100), ioMapRead(0x91, 0x00040001, 0, zeros(55))}}},
        {"IO map writes land where a read finds them",
         {{join({{0x01, 0x95}, u32le(0x000C0001), u16le(38), u16le(2), {0xAB, 0xCD}}),
           join({{0x02, 0x95, 0x00}, u32le(0x000C0001), u16le(2)})},
          {readIoMap(0x000C0001, 37, 3), ioMapRead(0x00, 0x000C0001, 3, {0x00, 0xAB, 0xCD})},
          {join({{0x01, 0x95}, u32le(0x000C0001), u16le(39), u16le(2), {0x01, 0x02}}),
           join({{0x02, 0x95, 0x91}, u32le(0x000C0001), u16le(0)})}}},
    });
}

// Here the contents of the maps are checked, where the test above looks at the sizes and limits.
TEST(FirmwareModules, TheMapsHoldWhatTheModulesKeepThere) {
    Bytes lFormat{'M', 'i', 'n', 'd', 's', 't', 'o', 'r', 'm', 's', 'N', 'X', 'T'};
    // The text has 13 characters, and three zeros pad it to the 16 bytes read back.
    lFormat.resize(16, 0);
    // The loader's free flash is the last 4 bytes of its 8-byte map and must equal what a new
    // brick reports elsewhere, 81752. The display case reads its byte before and after the write,
    // to show that the start-up value 0x03 gives way to the host's 0x00 and is not put back by the
    // time of the next read.
    expectBrickAnswers({
        {"the command module's format string, dataspace offsets (none) and awake flag",
         {{readIoMap(0x00010001, 0, 16), ioMapRead(0x00, 0x00010001, 16, lFormat)},
          {readIoMap(0x00010001, 24, 6),
           ioMapRead(0x00, 0x00010001, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01})}}},
        {"the loader's free flash, as GET DEVICE INFO reports it",
         {{readIoMap(0x00090001, 4, 4), ioMapRead(0x00, 0x00090001, 4, u32le(81752))}}},
        {"the display on and refreshed from start-up, until a host says otherwise",
         {{readIoMap(0x000A0001, 117, 1), ioMapRead(0x00, 0x000A0001, 1, {0x03})},
          {join({{0x01, 0x95}, u32le(0x000A0001), u16le(117), u16le(1), {0x00}}),
           join({{0x02, 0x95, 0x00}, u32le(0x000A0001), u16le(1)})},
          {readIoMap(0x000A0001, 117, 1), ioMapRead(0x00, 0x000A0001, 1, {0x00})}}},
    });
}

} // namespace
