// The brick's flash as the 1.29 firmware's loader keeps it, request by request: how names are
// found, what a search lists and in which order, what becomes of files written short or long,
// data files, busy files, handles, write buffers and the space files take.
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace OstrelTest;

// Both opcodes take the same request but differ at close. A file opened with 0x81 survives only if
// exactly its declared size was written, while one opened with 0x8B keeps whatever was written and
// can be appended to later.
constexpr std::uint8_t kOpenWrite = 0x81;
constexpr std::uint8_t kOpenWriteData = 0x8B;

// The name travels in a field of fixed width, so a request has the same length for every name.
Bytes openRead(const std::string& vName) { return join({{0x01, 0x80}, nameField(vName)}); }
// The opcode is a parameter because 0x81, 0x89 and 0x8B share this layout: name, then the declared
// size as four little-endian bytes.
Bytes openWrite(std::uint8_t vOpcode, const std::string& vName, std::uint32_t vSize) {
    return join({{0x01, vOpcode}, nameField(vName), u32le(vSize)});
}
// No size is sent here. The reply tells how much room is left: a file declared with 10 bytes and
// holding 3 answers 7.
Bytes openAppend(const std::string& vName) { return join({{0x01, 0x8C}, nameField(vName)}); }
Bytes remove(const std::string& vName) { return join({{0x01, 0x85}, nameField(vName)}); }
Bytes findFirst(const std::string& vPattern) { return join({{0x01, 0x86}, nameField(vPattern)}); }
// The telegram carries no count, so the number of data bytes follows from its length: "abc" makes
// a telegram of 6 bytes, 3 of them data.
Bytes write(std::uint8_t vHandle, const std::string& vData) {
    return join({{0x01, 0x83, vHandle}, Bytes(vData.begin(), vData.end())});
}
Bytes close(std::uint8_t vHandle) { return {0x01, 0x84, vHandle}; }
// Covers the successful reply only. Closing a handle below 16 that is not open answers 0x88, which
// the tables spell out by hand.
Bytes closed(std::uint8_t vHandle) { return {0x02, 0x84, 0x00, vHandle}; }

// The handle byte matters on a refusal too. It then holds the handle the next successful open
// would get, which stays free, so two refusals in a row show the same number. With all handles
// taken it is 0.
Bytes opened(std::uint8_t vOpcode, std::uint8_t vStatus, std::uint8_t vHandle) {
    return {0x02, vOpcode, vStatus, vHandle};
}
// On a refusal the size is expected as 0.
Bytes readOpened(std::uint8_t vStatus, std::uint8_t vHandle, std::uint32_t vSize) {
    return join({{0x02, 0x80, vStatus, vHandle}, u32le(vSize)});
}
// The count is what the file accepted, not what was sent: "abc" into a file of 2 bytes gives
// status 0x84 and count 2.
Bytes written(std::uint8_t vStatus, std::uint8_t vHandle, unsigned int vCount) {
    return join({{0x02, 0x83, vStatus, vHandle}, u16le(vCount)});
}
// Serves both the first search request (0x86) and its continuation (0x87), whose replies are
// alike.
Bytes found(std::uint8_t vOpcode, std::uint8_t vHandle, const std::string& vName,
            std::uint32_t vSize) {
    return join({{0x02, vOpcode, 0x00, vHandle}, nameField(vName), u32le(vSize)});
}
// The 24 zeros fill the place of the name field (20 bytes) and the size (4), so a miss is as long
// as a hit. A first search that finds nothing takes no handle, whereas a continuation that finds
// nothing leaves its handle open until it is closed.
Bytes notFound(std::uint8_t vOpcode, std::uint8_t vHandle) {
    return join({{0x02, vOpcode, 0x87, vHandle}, zeros(24)});
}
// The name comes back as it was asked for, so deleting by "*.rso" echoes the pattern and not the
// file that went.
Bytes removed(std::uint8_t vStatus, const std::string& vName) {
    return join({{0x02, 0x85, vStatus}, nameField(vName)});
}

// Each case counts on a new brick: handles start at 0 again although earlier cases leave some
// open, and Demo.rxe is there after a case has deleted it. Within a case the order matters, since
// every reply depends on the handles and files the steps before it left behind.
TEST(FirmwareFiles, AnswersAsTheLoaderDoes) {
    // The longest name accepted and the shortest one refused, to pin the limit from both sides.
    const std::string lNineteen(19, 'n');
    const std::string lTwenty(20, 't');
    // Some numbers to trace. Appending 8 bytes where 7 are left stores 7 and answers 0x84. Reading
    // 6 bytes with one left gives 'd', five zeros and 0x85. Asking for 100 gives only 58 data
    // bytes, because 6 header bytes bring the reply to 64. A running program holds handle 0, so
    // the next open gets 1.
    expectBrickAnswers({
        {"names compare without regard to case",
         {{openWrite(kOpenWrite, "TRY-TOUCH.RTM", 10), opened(0x81, 0x8F, 0)},
          {openRead("demo.RXE"), readOpened(0x00, 0, 7460)},
          {findFirst("DEMO.rxe"), found(0x86, 1, "Demo.rxe", 7460)}}},
        {"only a name over 19 characters is refused; no dot is needed",
         {{openWrite(kOpenWrite, "README", 3), opened(0x81, 0x00, 0)},
          {write(0, "abc"), written(0x00, 0, 3)},
          {close(0), closed(0)},
          {findFirst("readme"), found(0x86, 0, "README", 3)},
          {openWrite(kOpenWrite, lNineteen, 1), opened(0x81, 0x00, 1)},
          {openWrite(kOpenWrite, lTwenty, 1), opened(0x81, 0x92, 2)},
          {openRead(lTwenty), readOpened(0x92, 2, 0)}}},
        {"a pattern finds the newest match, wherever a name is asked for",
         {{findFirst("*"), notFound(0x86, 0)},
          {findFirst("*.rtm"), found(0x86, 0, "Try-Motor.rtm", 3150)},
          {{0x01, 0x87, 0}, found(0x87, 0, "Try-Ultrasonic.rtm", 3466)},
          {findFirst("try-touch.*"), found(0x86, 1, "Try-Touch.rtm", 3204)},
          {{0x01, 0x87, 1}, notFound(0x87, 1)},
          {openRead("*.rxe"), readOpened(0x00, 2, 7460)},
          {remove("*.rso"), removed(0x00, "*.rso")},
          {findFirst("! Attention.rso"), notFound(0x86, 3)}}},
        {"a search lists newest first and stays open at its end",
         {{openWrite(kOpenWrite, "New.rtm", 1), opened(0x81, 0x00, 0)},
          {write(0, "x"), written(0x00, 0, 1)},
          {close(0), closed(0)},
          {findFirst("*.rtm"), found(0x86, 0, "New.rtm", 1)},
          {{0x01, 0x87, 0}, found(0x87, 0, "Try-Motor.rtm", 3150)},
          {{0x01, 0x87, 0}, found(0x87, 0, "Try-Ultrasonic.rtm", 3466)},
          {{0x01, 0x87, 0}, found(0x87, 0, "Try-Sound.rtm", 3314)},
          {{0x01, 0x87, 0}, found(0x87, 0, "Try-Light.rtm", 3338)},
          {{0x01, 0x87, 0}, found(0x87, 0, "Try-Touch.rtm", 3204)},
          {{0x01, 0x87, 0}, notFound(0x87, 0)},
          {close(0), closed(0)},
          {close(0), {0x02, 0x84, 0x88, 0}}}},
        {"a program being written is not there until complete",
         {{openWrite(kOpenWrite, "Rover.rxe", 4), opened(0x81, 0x00, 0)},
          {findFirst("Rover.rxe"), notFound(0x86, 1)},
          {openRead("Rover.rxe"), readOpened(0x87, 1, 0)},
          {openWrite(0x89, "rover.RXE", 4), opened(0x89, 0x8F, 1)},
          {write(0, "Mind"), written(0x00, 0, 4)},
          {close(0), closed(0)},
          {findFirst("Rover.rxe"), found(0x86, 0, "Rover.rxe", 4)}}},
        {"a program closed short or written past its size is dropped",
         {{openWrite(kOpenWrite, "Short.rxe", 4), opened(0x81, 0x00, 0)},
          {write(0, "x"), written(0x00, 0, 1)},
          {close(0), closed(0)},
          {openRead("Short.rxe"), readOpened(0x87, 0, 0)},
          {openWrite(kOpenWrite, "Long.txt", 2), opened(0x81, 0x00, 0)},
          {write(0, "abc"), written(0x84, 0, 2)},
          {write(0, "d"), written(0x84, 0, 0)},
          {close(0), closed(0)},
          {openRead("Long.txt"), readOpened(0x87, 0, 0)}}},
        {"a data file keeps its size, records what was written and is appended to",
         {{openWrite(kOpenWriteData, "log.txt", 10), opened(0x8B, 0x00, 0)},
          {findFirst("log.txt"), found(0x86, 1, "log.txt", 10)},
          {close(1), closed(1)},
          {write(0, "abc"), written(0x00, 0, 3)},
          {close(0), closed(0)},
          {openRead("log.txt"), readOpened(0x00, 0, 3)},
          {close(0), closed(0)},
          {openAppend("LOG.TXT"), join({{0x02, 0x8C, 0x00, 0}, u32le(7)})},
          {write(0, "defghijk"), written(0x84, 0, 7)},
          {close(0), closed(0)},
          {openAppend("log.txt"), join({{0x02, 0x8C, 0x8E, 0}, u32le(0)})},
          {openAppend("Demo.rxe"), join({{0x02, 0x8C, 0x8D, 0}, u32le(0)})},
          {openRead("log.txt"), readOpened(0x00, 0, 10)}}},
        {"no data file takes a program's name",
         {{openWrite(kOpenWriteData, "x.rxe", 10), opened(0x8B, 0x92, 0)},
          {openWrite(kOpenWriteData, "x.SYS", 10), opened(0x8B, 0x92, 0)},
          {openWrite(kOpenWriteData, "x.rtm.txt", 10), opened(0x8B, 0x92, 0)}}},
        {"reads answer as many bytes as asked, padded past the end",
         {{openWrite(kOpenWrite, "four.txt", 4), opened(0x81, 0x00, 0)},
          {write(0, "abcd"), written(0x00, 0, 4)},
          {close(0), closed(0)},
          {openRead("four.txt"), readOpened(0x00, 0, 4)},
          {{0x01, 0x82, 0, 3, 0}, {0x02, 0x82, 0x00, 0, 3, 0, 'a', 'b', 'c'}},
          {{0x01, 0x82, 0, 6, 0}, {0x02, 0x82, 0x85, 0, 6, 0, 'd', 0, 0, 0, 0, 0}},
          {{0x01, 0x82, 0, 100, 0}, join({{0x02, 0x82, 0x85, 0, 100, 0}, zeros(58)})},
          {{0x01, 0x82, 5, 1, 0}, {0x02, 0x82, 0x93, 5, 1, 0, 0}}}},
        {"readers share a file; an open file cannot be deleted",
         {{openRead("Demo.rxe"), readOpened(0x00, 0, 7460)},
          {openRead("Demo.rxe"), readOpened(0x00, 1, 7460)},
          {remove("Demo.rxe"), removed(0x8B, "Demo.rxe")},
          {close(0), closed(0)},
          {close(1), closed(1)},
          {remove("Demo.rxe"), removed(0x00, "Demo.rxe")},
          {remove("Demo.rxe"), removed(0x87, "Demo.rxe")}}},
        {"the running program's file is busy",
         {{join({{0x00, 0x00}, nameField("Demo.rxe")}), {0x02, 0x00, 0x00}},
          {remove("Demo.rxe"), removed(0x8B, "Demo.rxe")},
          {openRead("Demo.rxe"), readOpened(0x00, 1, 7460)},
          {{0x00, 0x01}, {0x02, 0x01, 0x00}},
          {close(1), closed(1)},
          {remove("Demo.rxe"), removed(0x00, "Demo.rxe")}}},
        {"four files are written at a time",
         {{openWrite(kOpenWrite, "1.txt", 1), opened(0x81, 0x00, 0)},
          {openWrite(kOpenWriteData, "2.txt", 1), opened(0x8B, 0x00, 1)},
          {openWrite(0x89, "3.txt", 1), opened(0x89, 0x00, 2)},
          {openWrite(kOpenWrite, "4.txt", 1), opened(0x81, 0x00, 3)},
          {openWrite(kOpenWrite, "5.txt", 1), opened(0x81, 0x8C, 4)},
          {openAppend("2.txt"), join({{0x02, 0x8C, 0x8B, 4}, u32le(0)})},
          {openRead("Demo.rxe"), readOpened(0x00, 4, 7460)}}},
        {"handles run out at 16; a handle beyond them closes without complaint",
         {{findFirst("*.*"), found(0x86, 0, "Try-Motor.rtm", 3150)},
          {findFirst("*.*"), found(0x86, 1, "Try-Motor.rtm", 3150)},
          {close(200), closed(200)},
          {close(2), {0x02, 0x84, 0x88, 2}},
          {write(1, "x"), written(0x93, 1, 0)}}},
    });
}

TEST(FirmwareFiles, SixteenHandlesAtMost) {
    SimBrick lSim;
    for (std::uint8_t lHandle = 0; lHandle < 16; ++lHandle) {
        // Nothing is closed, so each open must get the next number. A mismatch ends the test, as
        // the later numbers would be off as well.
        ASSERT_EQ(lSim.ask(openRead("Demo.rxe")), readOpened(0x00, lHandle, 7460));
    }
    EXPECT_EQ(lSim.ask(openRead("Demo.rxe")), readOpened(0x81, 0, 0));
    // Spelled out because notFound() is fixed to status 0x87, and here the search fails for want
    // of a handle.
    EXPECT_EQ(lSim.ask(findFirst("*.*")), join({{0x02, 0x86, 0x81, 0}, zeros(24)}));
    // Starting a program needs a handle for its file, so it fails too, although Demo.rxe exists.
    EXPECT_EQ(lSim.ask(join({{0x00, 0x00}, nameField("Demo.rxe")})), (Bytes{0x02, 0x00, 0xC0}));
}

TEST(FirmwareFiles, At127FilesNoMoreCanBeWritten) {
    SimBrick lSim;
    // Counting starts from the files a new brick already has, and the count also names the added
    // files. Deleting f50.txt below works only while a new brick holds 50 files or fewer.
    std::size_t lFiles = lSim.brick.files().size();
    for (; lFiles < 127; ++lFiles) {
        // Files are put on the brick directly, without handles or telegrams, one byte each so that
        // flash does not run out before the file count does.
        ASSERT_TRUE(lSim.brick.putFile("f" + std::to_string(lFiles) + ".txt", Bytes(1)));
    }
    EXPECT_EQ(lSim.ask(openWrite(kOpenWrite, "one.txt", 1)), opened(0x81, 0x83, 0));
    EXPECT_EQ(lSim.ask(remove("f50.txt")), removed(0x00, "f50.txt"));
    // The handle is 0 again because the refused request took none.
    EXPECT_EQ(lSim.ask(openWrite(kOpenWrite, "one.txt", 1)), opened(0x81, 0x00, 0));
    // The file being written counts: no other may start.
    EXPECT_EQ(lSim.ask(openWrite(kOpenWrite, "two.txt", 1)), opened(0x81, 0x83, 1));
}

// Free flash is what the free 256-byte sectors hold once a file's header (36 bytes and 2 for
// each further sector) is taken from them; a new brick with firmware 1.29's files has 322.
TEST(FirmwareFiles, SpaceIsCountedInSectors) {
    SimBrick lSim;
    // 322 sectors are 82432 bytes. Less 36 and 321 times 2 that leaves 81754, and the expected
    // figures here are such results rounded down to a multiple of four.
    EXPECT_EQ(lSim.freeFlash(), 81752u);
    // One sector holds 256 - 36 = 220 bytes, so 1 and 220 cost the same and 221 takes a second
    // sector. 3000 bytes need 12 sectors, which hold 3072 - 36 - 22 = 3014.
    const std::pair<std::uint32_t, std::uint32_t> lCases[] = {
        {1, 81500}, {220, 81500}, {221, 81244}, {3000, 78704}};
    for (const auto& lCase : lCases) {
        // The space is taken when the file is opened.
        ASSERT_EQ(lSim.ask(openWrite(kOpenWriteData, "d.txt", lCase.first)), opened(0x8B, 0x00, 0));
        EXPECT_EQ(lSim.freeFlash(), lCase.second) << lCase.first;
        // Close comes before delete, since an open file is refused with 0x8B. Closing alone would
        // not free the space: a data file stays even when nothing was written.
        lSim.ask(close(0));
        lSim.ask(remove("d.txt"));
        EXPECT_EQ(lSim.freeFlash(), 81752u);
    }
    // One byte more than the reported free flash is refused, and exactly that much fits, so the
    // figure can be used as the largest possible file size.
    EXPECT_EQ(lSim.ask(openWrite(kOpenWrite, "big.txt", 81753)), opened(0x81, 0x82, 0));
    EXPECT_EQ(lSim.ask(openWrite(kOpenWrite, "big.txt", 81752)), opened(0x81, 0x00, 0));
    // 321 sectors would hold only 81500 bytes, so this file takes all 322 and nothing is left.
    EXPECT_EQ(lSim.freeFlash(), 0u);
}

} // namespace
