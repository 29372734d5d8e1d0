// What decoding a program once, as it loads, must keep of the firmware's way of meeting its
// instructions one at a time: a fault counts only where a clump reaches it, and in the order the
// firmware meets it. The programs are hand-assembled, with words no compiler would emit.
#include "firmware/brick_state.h"
#include "vm/program.h"
#include "vm/rxe_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Sim::Vm::Program;

struct Entry {
    std::uint8_t type;
    std::uint16_t offset;
};

// Two ULONGs, x and y.
const std::vector<Entry> kNumbers = {{Sim::Vm::kULong, 0}, {Sim::Vm::kULong, 4}};
// Two byte arrays (their array vectors invalid: no storage) and a ULONG.
const std::vector<Entry> kNoStorage = {{Sim::Vm::kArray, 0},
                                       {Sim::Vm::kUByte, 0},
                                       {Sim::Vm::kArray, 2},
                                       {Sim::Vm::kUByte, 0},
                                       {Sim::Vm::kULong, 4}};
// A byte array, then an array whose element type the table lacks.
const std::vector<Entry> kNoElement = {
    {Sim::Vm::kArray, 0}, {Sim::Vm::kUByte, 0}, {Sim::Vm::kArray, 2}};
constexpr std::uint16_t kStaticSize = 8;

void put(std::vector<std::uint8_t>& vFile, std::uint16_t vWord) {
    vFile.push_back(static_cast<std::uint8_t>(vWord));
    vFile.push_back(static_cast<std::uint8_t>(vWord >> 8));
}

// An .rxe of one clump: the entries start zero, the dataspace holds only the array vector table.
std::vector<std::uint8_t> assemble(const std::vector<Entry>& vEntries,
                                   const std::vector<std::uint16_t>& vCode) {
    std::vector<std::uint8_t> lFile(16, 0);
    std::copy_n("MindstormsNXT", 13, lFile.begin());
    lFile[15] = 5;
    const std::uint16_t lTable = 10;
    for (const std::uint16_t lWord :
         {static_cast<std::uint16_t>(vEntries.size()), std::uint16_t{kStaticSize + lTable},
          kStaticSize, lTable, std::uint16_t{0}, lTable, std::uint16_t{0}, std::uint16_t{0},
          kStaticSize, std::uint16_t{1}, static_cast<std::uint16_t>(vCode.size())}) {
        put(lFile, lWord);
    }
    for (const Entry& lEntry : vEntries) {
        lFile.push_back(lEntry.type);
        lFile.push_back(1); // zero by default
        put(lFile, lEntry.offset);
    }
    for (const std::uint16_t lWord :
         {kStaticSize, lTable, std::uint16_t{1}, std::uint16_t{0xFFFF}, std::uint16_t{0xFFFF}}) {
        put(lFile, lWord);
    }
    put(lFile, 0); // the clump: ready, no dependents, code from word 0
    put(lFile, 0);
    for (const std::uint16_t lWord : vCode) {
        put(lFile, lWord);
    }
    return lFile;
}

constexpr std::uint16_t kX = 0, kY = 1, kNone = 0xFFFF;
constexpr std::uint16_t kSetWord = 0x601C, kJmpWord = 0x4025, kStopWord = 0x4029;
const std::vector<std::uint16_t> kFinish = {0x602A, kNone, kNone};

std::vector<std::uint16_t> operator+(std::vector<std::uint16_t> vLeft,
                                     const std::vector<std::uint16_t>& vRight) {
    vLeft.insert(vLeft.end(), vRight.begin(), vRight.end());
    return vLeft;
}

struct DecodeCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::uint16_t> code;
    Program::State state;
    int error;
    double x; ///< Entry 0 as the program leaves it (y, entry 1, for kNumbers).
    double y;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, KeepsWhereAndInWhatOrderTheFirmwareMeetsAFault) {
    const DecodeCase& lCase = GetParam();
    const std::vector<std::uint8_t> lFile = assemble(lCase.entries, lCase.code);
    Sim::Vm::RxeImage lImage;
    ASSERT_EQ(Sim::Vm::loadRxe(lFile.data(), lFile.size(), lImage), Sim::Vm::kNoError);
    auto lState = std::make_unique<Sim::BrickState>();
    Program lProgram(std::move(lImage), 0);
    for (std::uint32_t lTick = 1; lTick <= 10 && lProgram.state() == Program::State::Running;
         ++lTick) {
        lProgram.runTick(*lState, lTick);
    }
    EXPECT_EQ(lProgram.state(), lCase.state);
    EXPECT_EQ(lProgram.error(), lCase.error);
    if (lCase.entries.size() == kNumbers.size()) {
        EXPECT_EQ(lProgram.number(kX), lCase.x);
        EXPECT_EQ(lProgram.number(kY), lCase.y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Decoding,
    testing::Values(
        // An opcode the firmware lacks, jumped over.
        DecodeCase{
            "NeverReachedHarmsNothing", kNumbers,
            std::vector<std::uint16_t>{kSetWord, kX, 1, kJmpWord, 3, 0x20FF, kSetWord, kY, 2} +
                kFinish,
            Program::State::Finished, Sim::Vm::kNoError, 1, 2},
        DecodeCase{"ReachedEndsTheProgramAfterWhatCameBefore", kNumbers,
                   std::vector<std::uint16_t>{kSetWord, kX, 1, 0x20FF, kSetWord, kY, 2} + kFinish,
                   Program::State::Failed, Sim::Vm::kErrInstr, 1, 0},
        DecodeCase{"AJumpOutOfItsClumpEndsTheProgram", kNumbers,
                   std::vector<std::uint16_t>{kSetWord, kX, 1, kJmpWord, 0xFFF0} + kFinish,
                   Program::State::Failed, Sim::Vm::kErrInstr, 1, 0},
        // Into the last word of a SET, which is a STOP whose operand is the word after.
        DecodeCase{"AJumpIntoAnInstructionRunsItsWordsFromThere", kNumbers,
                   std::vector<std::uint16_t>{kJmpWord, 4, kSetWord, kX, kStopWord, kNone},
                   Program::State::Finished, Sim::Vm::kNoError, 0, 0},
        // The short MOV: the next word is the source, the target one entry further.
        DecodeCase{"AShortMoveFindsItsTargetFromItsSource", kNumbers,
                   std::vector<std::uint16_t>{kSetWord, kX, 5, 0x0801, kX} + kFinish,
                   Program::State::Finished, Sim::Vm::kNoError, 5, 5},
        // SETOUT with field 99: nothing on port 5, which is no output; port 0 is one.
        DecodeCase{"ABadOutputFieldCountsOnlyForAPortThereIs", kNumbers,
                   std::vector<std::uint16_t>{kSetWord, kX, 5, 0xE031, 10, kX, 99, kY} + kFinish,
                   Program::State::Finished, Sim::Vm::kNoError, 5, 0},
        DecodeCase{"ABadOutputFieldOnARealPortEndsTheProgram", kNumbers,
                   std::vector<std::uint16_t>{0xE031, 10, kX, 99, kY} + kFinish,
                   Program::State::Failed, Sim::Vm::kErrInstr, 0, 0},
        // STRCAT meets its sources in order: an array without storage, then a number.
        DecodeCase{"ASourceWithoutStorageBeforeANumber", kNoStorage,
                   std::vector<std::uint16_t>{0xE021, 10, 0, 2, 4} + kFinish,
                   Program::State::Failed, Sim::Vm::kErrBadPointer, 0, 0},
        DecodeCase{"ANumberBeforeASourceWithoutStorage", kNoStorage,
                   std::vector<std::uint16_t>{0xE021, 10, 0, 4, 2} + kFinish,
                   Program::State::Failed, Sim::Vm::kErrArg, 0, 0},
        // ARRBUILD from an array at the table's end: no element type is read past it.
        DecodeCase{"AnArrayWithoutAnElementType", kNoElement,
                   std::vector<std::uint16_t>{0xE018, 8, 0, 2} + kFinish, Program::State::Failed,
                   Sim::Vm::kErrBadPointer, 0, 0}),
    [](const testing::TestParamInfo<DecodeCase>& vInfo) { return std::string(vInfo.param.name); });

} // namespace
