// The virtual brick's bytecode interpreter, on programs Debian's NXC compiler makes.
#include "firmware/brick_state.h"
#include "nxc_compiler.h"
#include "vm/program.h"
#include "vm/rxe_image.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using OstrelTest::CompiledNxc;

// Compiles small NXC programs, loads the bytecode and runs it one millisecond tick at a time
// directly on the interpreter, with no link or clock in between. Results come back through the
// program's global variables: the compiler's symbol table turns a name into a dataspace entry, and
// the interpreter gives that entry's number or text. A table of cases covers the instruction
// families, while separate tests cover files, sound, task switching and the ways a program fails.
// The last group damages compiled files and checks that the loader refuses them with the right
// error, or that what it accepts can be run.
struct Expected {
    const char* variable;
    // A double holds 32-bit integers, signed or not, and single floats exactly, so one field
    // serves the numeric types used here and values are compared without a tolerance.
    double number;
};

// One program and the globals to check once it has finished. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores. A variable named in numbers or texts
// has to be a global of the source, or its symbol is not found.
struct ProgramCase {
    const char* name;
    const char* source;
    std::vector<Expected> numbers;
    std::map<std::string, std::string> texts;
};

// Runs a compiled program on a fresh brick state until it ends (or `vTicks` ms pass).
struct ProgramRunner {
    Sim::BrickState state;
    std::unique_ptr<Sim::Vm::Program> program;
    // Carries on from one until() call to the next, so a program sees time that never goes back.
    std::uint32_t tick = 0;

    // Uses EXPECT_EQ because a constructor cannot hold a fatal ASSERT, which returns. The image is
    // moved into the program, which owns it from then on.
    explicit ProgramRunner(const CompiledNxc& vCompiled) {
        Sim::Vm::RxeImage lImage;
        EXPECT_EQ(Sim::Vm::loadRxe(vCompiled.rxe.data(), vCompiled.rxe.size(), lImage), 0);
        program = std::make_unique<Sim::Vm::Program>(std::move(lImage), 0);
    }
    // vTicks is a tick number counted from the runner's creation, not a length of time: a second
    // until(1000) after the first has used up its ticks runs nothing. If time runs out the result
    // is Running, so a program that hangs fails a test expecting Finished instead of blocking it.
    Sim::Vm::Program::State until(std::uint32_t vTicks) {
        while (program->state() == Sim::Vm::Program::State::Running && tick < vTicks) {
            // Incremented first, so the first tick is 1 and the last one is vTicks itself.
            program->runTick(state, ++tick);
        }
        return program->state();
    }
};

// Returns a value, so it cannot use ASSERT_TRUE; a failed compile is recorded and gives an empty
// CompiledNxc, whose rxe the caller can test before running it.
CompiledNxc compiled(const std::string& vSource) {
    std::string lErrors;
    const auto lCompiled = OstrelTest::compileNxc(vSource, lErrors);
    EXPECT_TRUE(lCompiled) << lErrors;
    return lCompiled ? *lCompiled : CompiledNxc{};
}

class Instructions : public testing::TestWithParam<ProgramCase> {};

TEST_P(Instructions, LeaveTheDataspaceAsTheFirmwareDoes) {
    OSTREL_REQUIRE_NBC();
    const ProgramCase& lCase = GetParam();
    const CompiledNxc lProgram = compiled(lCase.source);
    ASSERT_FALSE(lProgram.rxe.empty());
    ProgramRunner lRun(lProgram);
    // A program must end by itself. Ten thousand ticks are only a ceiling, far above the 50 ms the
    // longest wait in the table takes; on failure the interpreter's error number is printed.
    ASSERT_EQ(lRun.until(10000), Sim::Vm::Program::State::Finished) << lRun.program->error();
    for (const Expected& lExpected : lCase.numbers) {
        // Checked first because at() throws on a missing key, which would hide the name of the
        // variable.
        ASSERT_EQ(lProgram.symbols.count(lExpected.variable), 1u) << lExpected.variable;
        EXPECT_EQ(lRun.program->number(lProgram.symbols.at(lExpected.variable)), lExpected.number)
            << lExpected.variable;
    }
    for (const auto& lText : lCase.texts) {
        ASSERT_EQ(lProgram.symbols.count(lText.first), 1u) << lText.first;
        EXPECT_EQ(lRun.program->text(lProgram.symbols.at(lText.first)), lText.second)
            << lText.first;
    }
}

// Some expected values need working out. Floats: 3e9 becomes 3000000000 - 4294967296 =
// -1294967296, whose remainder by 1000 is -296. FlattenAndUnflatten: 2 bytes of int, 4 of long and
// the NUL make 7, and the two characters of "ab" cannot fill a long. ControlFlowAndSubroutines:
// the odd numbers 1 to 9 sum to 25, doubled 50, then 43 and 36. Arrays: a subset of 10 from index
// 1 of 5 elements is cut to 4, and building 4 + 5 elements gives 9. ArraysElementByElement: a sum
// is as long as its shorter operand, 2.
INSTANTIATE_TEST_SUITE_P(
    Families, Instructions,
    testing::Values(
        ProgramCase{"Arithmetic",
                    R"(long a = 7, b = -3, sum, product, quotient, remainder, negated, absolute;
                       unsigned long big = 4000000000, halved;
                       task main() { sum = a + b; product = a * b; quotient = a / b;
                         remainder = a % b; negated = -a; absolute = abs(b); halved = big / 2; })",
                    {{"sum", 4},
                     {"product", -21},
                     {"quotient", -2},
                     {"remainder", 1},
                     {"negated", -7},
                     {"absolute", 3},
                     {"halved", 2000000000}},
                    {}},
        ProgramCase{"ArraysElementByElement",
                    R"(long a[] = {1, 2, 3}, b[] = {10, 20}, sum[], scaled[], negated[];
                       long z[] = {0, 3}, flags[];
                       long count, first, second, scaledFirst, scaledLast, scaledCount;
                       long negatedLast, negatedCount, flagFirst, flagSecond;
                       task main() { asm { add sum, a, b } asm { mul scaled, a, 3 }
                         asm { neg negated, a } asm { not flags, z }
                         negatedCount = ArrayLen(negated); negatedLast = negated[2];
                         flagFirst = flags[0]; flagSecond = flags[1];
                         count = ArrayLen(sum); first = sum[0]; second = sum[1];
                         scaledCount = ArrayLen(scaled); scaledFirst = scaled[0];
                         scaledLast = scaled[2]; })",
                    {{"count", 2},
                     {"first", 11},
                     {"second", 22},
                     {"scaledCount", 3},
                     {"scaledFirst", 3},
                     {"scaledLast", 9},
                     {"negatedCount", 3},
                     {"negatedLast", -3},
                     {"flagFirst", 1},
                     {"flagSecond", 0}},
                    {}},
        ProgramCase{"FlattenAndUnflatten",
                    R"(struct Pair { int x; long y; };
                       Pair p, q; string flat; bool ok, wrongSize; long flatLen, qx, qy, l;
                       task main() { p.x = 258; p.y = -2; flat = FlattenVar(p);
                         flatLen = ArrayLen(flat); ok = UnflattenVar(flat, q);
                         qx = q.x; qy = q.y; wrongSize = UnflattenVar("ab", l); })",
                    {{"flatLen", 7}, {"ok", 1}, {"qx", 258}, {"qy", -2}, {"wrongSize", 0}},
                    {}},
        ProgramCase{"DivisionByZero",
                    R"(long a = 7, zero = 0, quotient = 5, remainder;
                       task main() { quotient = a / zero; remainder = a % zero; })",
                    {{"quotient", 0}, {"remainder", 7}},
                    {}},
        ProgramCase{"NarrowTypesWrap",
                    R"(byte small = 250; char tiny = 120; int half = 32767;
                       task main() { small += 10; tiny += 10; half += 1; })",
                    {{"small", 4}, {"tiny", -126}, {"half", -32768}},
                    {}},
        ProgramCase{"LogicAndComparison",
                    R"(long a = 12, b = 10, both, either, only, lower, same, notA;
                       unsigned long u = 4000000000; long s = -1; bool unsignedWins;
                       task main() { both = a & b; either = a | b; only = a ^ b; lower = a < b;
                         same = a == 12; notA = !a; unsignedWins = u > s; })",
                    {{"both", 8},
                     {"either", 14},
                     {"only", 6},
                     {"lower", 0},
                     {"same", 1},
                     // Either side unsigned makes the comparison unsigned: -1 is the larger.
                     {"notA", 0},
                     {"unsignedWins", 0}},
                    {}},
        ProgramCase{"Floats",
                    // A whole number too large for a long wraps, as a float stored into one.
                    R"(float f = 1.5, g, big = 3e9, rest; long whole;
                       task main() { g = f * 3 - 0.25; whole = g; rest = big % 1000; })",
                    {{"g", 4.25}, {"whole", 4}, {"rest", -296}},
                    {}},
        ProgramCase{"ControlFlowAndSubroutines",
                    R"(long total, calls;
                       long twice(long v) { calls++; return v * 2; }
                       task main() { for (long i = 1; i <= 10; i++) { if (i % 2 == 0) continue;
                         total += twice(i); } while (total > 40) total -= 7; })",
                    {{"total", 36}, {"calls", 5}},
                    {}},
        ProgramCase{"Strings",
                    R"(string s = "ab", joined, middle, number, back; long length, parsed;
                       bool smaller;
                       task main() { joined = s + "cd" + "e"; length = StrLen(joined);
                         middle = SubStr(joined, 1, 3); number = NumToStr(-42);
                         parsed = StrToNum("123abc"); smaller = s < joined;
                         byte bytes[]; StrToByteArray(joined, bytes); bytes[0] = 'X';
                         back = ByteArrayToStr(bytes); })",
                    {{"length", 5}, {"parsed", 123}, {"smaller", 1}},
                    {{"joined", "abcde"}, {"middle", "bcd"}, {"number", "-42"}, {"back", "Xbcde"}}},
        ProgramCase{"Arrays",
                    R"(long values[], part[], count, second, sum, partCount;
                       task main() { ArrayInit(values, 3, 5); values[1] = 9; count = ArrayLen(values);
                         second = values[1]; for (long i = 0; i < count; i++) sum += values[i];
                         ArraySubset(part, values, 1, 10); partCount = ArrayLen(part);
                         long built[]; ArrayBuild(built, part, values); count += ArrayLen(built); })",
                    {{"count", 5 + 9}, {"second", 9}, {"sum", 3 + 9 + 3 + 3 + 3}, {"partCount", 4}},
                    {}},
        ProgramCase{"TasksMutexesAndTime",
                    R"(mutex lock; long shared, started, waited, order;
                       task holder() { started = CurrentTick(); Acquire(lock);
                         order = order * 10 + 1; Wait(50); shared += 1; Release(lock);
                         waited = CurrentTick() - started; }
                       task latecomer() { Acquire(lock); shared += 10; order = order * 10 + 2;
                         Release(lock); }
                       task main() { Precedes(holder, latecomer); })",
                    {{"shared", 11}, {"order", 12}, {"waited", 50}},
                    {}}),
    [](const testing::TestParamInfo<ProgramCase>& vInfo) { return std::string(vInfo.param.name); });

// The two globals bracket the call: before keeps the 1 stored ahead of it, while after stays at
// its initial 0, so the program ended exactly there and what it had already done was not undone.
TEST(ProgramRun, AnUnsupportedSystemCallStopsTheProgramWithTheFirmwaresError) {
    OSTREL_REQUIRE_NBC();
    const CompiledNxc lProgram = compiled(R"(long before, after;
        task main() { before = 1; BluetoothStatus(1); after = 1; })");
    ProgramRunner lRun(lProgram);
    EXPECT_EQ(lRun.until(1000), Sim::Vm::Program::State::Failed);
    EXPECT_EQ(lRun.program->error(), Sim::Vm::kErrInstr);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("before")), 1);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("after")), 0);
}

// One program puts each file call's status into a global of its own, as later calls depend on
// earlier ones: the file is written, closed, read, appended to and renamed in turn. The globals
// are checked first, then the flash, once before and once after the leftover handle is closed.
TEST(ProgramFiles, AProgramWritesReadsRenamesAndDeletesFilesWithTheLoadersStatus) {
    OSTREL_REQUIRE_NBC();
    // The order of the calls sets up the refusals. busyRename is tried while h still has log.txt
    // open for reading, and renamed after it is closed; missing looks for the old name after the
    // rename; deletedBusy aims at open.txt, whose handle kept is never closed by the program.
    const CompiledNxc lProgram = compiled(R"(
        unsigned int created, wrote, resolved, closed, closedAgain, opened, readStatus, appended,
          renamed, renamedOver, missing, deleted, deletedBusy, busyRename, count, fsize, space, len,
          missingSize;
        byte h, rh, kept; bool writable; string text; byte buf[];
        task main() {
          created = CreateFile("log.txt", 100, h);
          count = 0; wrote = WriteString(h, "hello brick", count);
          resolved = ResolveHandle("log.txt", rh, writable);
          closed = CloseFile(h);
          closedAgain = CloseFile(h);
          opened = OpenFileRead("log.txt", fsize, h);
          len = 5; readStatus = ReadBytes(h, len, buf);
          text = ByteArrayToStr(buf);
          busyRename = RenameFile("log.txt", "other.txt");
          CloseFile(h);
          appended = OpenFileAppend("log.txt", space, h);
          WriteString(h, "!", count); CloseFile(h);
          renamed = RenameFile("log.txt", "data.txt");
          renamedOver = RenameFile("data.txt", "Demo.rxe");
          missing = OpenFileRead("log.txt", missingSize, h);
          CreateFile("tmp.txt", 10, h); CloseFile(h);
          deleted = DeleteFile("tmp.txt");
          CreateFile("open.txt", 50, kept); WriteString(kept, "abc", count);
          deletedBusy = DeleteFile("open.txt");
        })");
    ProgramRunner lRun(lProgram);
    ASSERT_EQ(lRun.until(1000), Sim::Vm::Program::State::Finished) << lRun.program->error();
    // fsize is 11 because WriteString stores "hello brick" without a NUL, and space is the 100
    // bytes asked for at creation less those 11, so 89. count is 3 as it was last set by writing
    // "abc". The refusals differ: 0x8800 for a handle already closed, 0x8B00 for a file in use,
    // 0x8F00 for a new name that is taken and 0x8700 for a file not found.
    const std::vector<Expected> lExpected = {
        {"created", 0},          {"wrote", 0},        {"count", 3},
        {"resolved", 0},         {"writable", 1},     {"closed", 0},
        {"closedAgain", 0x8800}, {"opened", 0},       {"fsize", 11},
        {"readStatus", 0},       {"len", 5},          {"busyRename", 0x8B00},
        {"appended", 0},         {"space", 89},       {"renamed", 0},
        {"renamedOver", 0x8F00}, {"missing", 0x8700}, {"deleted", 0},
        {"deletedBusy", 0x8B00},
    };
    for (const Expected& lValue : lExpected) {
        // Skips just this variable, so one missing name does not keep the others from being
        // checked.
        if (lProgram.symbols.count(lValue.variable) == 0) {
            ADD_FAILURE() << "no variable " << lValue.variable;
            continue;
        }
        EXPECT_EQ(lRun.program->number(lProgram.symbols.at(lValue.variable)), lValue.number)
            << lValue.variable;
    }
    // Which handle number the brick picks is left open; it only has to be below 16.
    EXPECT_LT(*lRun.program->number(lProgram.symbols.at("rh")), 16);
    EXPECT_EQ(lRun.program->text(lProgram.symbols.at("text")), "hello");
    // What the program left open is closed when it ends, cut down to what it wrote.
    lRun.program->closeFiles(lRun.state);
    EXPECT_EQ(lRun.state.flash.openHandles(), 0);
    // Gives "(none)" for a file that does not exist, to keep it apart from one that exists and is
    // empty.
    const auto lContents = [&](const char* vName) {
        const Sim::FlashFile* lFile = lRun.state.flash.find(vName);
        return lFile == nullptr ? std::string("(none)")
                                : std::string(lFile->contents.begin(), lFile->contents.end());
    };
    // The 11 bytes written first and the one appended, under the new name; the refused rename to
    // Demo.rxe has left it in place.
    EXPECT_EQ(lContents("data.txt"), "hello brick!");
    EXPECT_EQ(lContents("log.txt"), "(none)");
    EXPECT_EQ(lContents("tmp.txt"), "(none)");
    // Created with room for 50 bytes and left open; closing cuts it to the 3 written. The refused
    // delete did not touch it.
    EXPECT_EQ(lContents("open.txt"), "abc");
}

// Reading a[5] from three elements is fatal, unlike storing past an end, which the next test shows
// to be ignored.
TEST(ProgramRun, AnIndexPastTheEndStopsTheProgram) {
    OSTREL_REQUIRE_NBC();
    const CompiledNxc lProgram = compiled("long a[3], x, i = 5; task main() { x = a[i]; x = 1; }");
    ProgramRunner lRun(lProgram);
    EXPECT_EQ(lRun.until(1000), Sim::Vm::Program::State::Failed);
    EXPECT_EQ(lRun.program->error(), Sim::Vm::kErrArg);
}

// m starts as two rows of 7, 7, 7. Had the stores taken effect, replaced would be 9 and stored 5;
// both stay 7. The store to a[5] does not grow the array either, so its length remains 3, and the
// program runs to its end.
TEST(ProgramRun, StoresIntoAnArrayOfArraysAndPastAnEndAreIgnored) {
    OSTREL_REQUIRE_NBC();
    const CompiledNxc lProgram = compiled(R"(long replaced, stored, length;
        task main() {
            int m[][]; int row[]; int other[]; int a[];
            ArrayInit(row, 7, 3); ArrayInit(m, row, 2); ArrayInit(other, 9, 3);
            m[1] = other; m[0][1] = 5;
            ArrayInit(a, 1, 3); a[5] = 4;
            replaced = m[1][0]; stored = m[0][1]; length = ArrayLen(a);
        })");
    ProgramRunner lRun(lProgram);
    ASSERT_EQ(lRun.until(1000), Sim::Vm::Program::State::Finished);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("replaced")), 7);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("stored")), 7);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("length")), 3);
}

// The request is not visible in SoundState until the sound module's next pass, so both until loops
// see the idle state at once and took is 0. After Wait(1) the second tone is playing, and 60 ms
// later its 50 ms are over.
TEST(ProgramRun, TheSoundModuleTakesATonesRequestOnItsNextPass) {
    OSTREL_REQUIRE_NBC();
    // Waiting for the end of a tone right after asking for it waits for nothing: the second
    // tone replaces the first within the same millisecond.
    const CompiledNxc lProgram = compiled(R"(long took, playing, after;
        task main() {
            long t0 = CurrentTick();
            PlayTone(440, 50); until (SoundState() == SOUND_STATE_IDLE);
            PlayTone(880, 50); until (SoundState() == SOUND_STATE_IDLE);
            took = CurrentTick() - t0;
            Wait(1); playing = SoundState();
            Wait(60); after = SoundState();
        })");
    ProgramRunner lRun(lProgram);
    ASSERT_EQ(lRun.until(1000), Sim::Vm::Program::State::Finished);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("took")), 0);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("playing")), 3);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("after")), 0);
    // Stops here if no tone was ever taken, as the next line dereferences it. 880 shows that the
    // second request won.
    ASSERT_TRUE(lRun.state.lastTone);
    EXPECT_EQ(lRun.state.lastTone->frequency, 880);
}

// spinner never waits, so only the interpreter's switching between tasks lets timer run. timer
// must still wake after exactly 10 ms, and its done flag is what ends spinner; without it the run
// would stop at tick 1000 still Running.
TEST(ProgramRun, ABusyLoopSharesTheBrickTimeWithOtherTasks) {
    OSTREL_REQUIRE_NBC();
    const CompiledNxc lProgram = compiled(R"(long spins, ticks; bool done;
        task spinner() { while (!done) spins++; }
        task timer() { long t0 = CurrentTick(); Wait(10); ticks = CurrentTick() - t0; done = true; }
        task main() { Precedes(spinner, timer); })");
    ProgramRunner lRun(lProgram);
    ASSERT_EQ(lRun.until(1000), Sim::Vm::Program::State::Finished);
    EXPECT_EQ(lRun.program->number(lProgram.symbols.at("ticks")), 10);
    // A millisecond holds a fixed count of instructions: ten of them, a few per turn.
    const double lSpins = *lRun.program->number(lProgram.symbols.at("spins"));
    // More than 100 turns in about ten ticks shows that the waiting task does not hold the spinner
    // up. A turn takes several instructions, so the count must stay under ten full ticks' worth of
    // them.
    EXPECT_GT(lSpins, 100);
    EXPECT_LT(lSpins, 10 * Sim::Vm::Program::kInstructionsPerTick);
}

// Each case damages one thing in a file that loads, and expects the particular error for it:
// kErrVersion when the format name or version does not fit, kErrFile when the contents do not.
TEST(RxeLoader, RefusesWhatItCannotRun) {
    OSTREL_REQUIRE_NBC();
    const CompiledNxc lProgram = compiled("long x; task main() { x = 1; }");
    const std::vector<std::uint8_t>& lGood = lProgram.rxe;
    Sim::Vm::RxeImage lImage;
    // Proves the undamaged file loads, so that a refusal below comes from the damage alone.
    ASSERT_EQ(Sim::Vm::loadRxe(lGood.data(), lGood.size(), lImage), Sim::Vm::kNoError);

    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> apply;
        int status;
    };
    // Offsets follow the file's layout: the format name and version fill bytes 0 to 15, with the
    // version in 14 and 15, and little-endian words follow. Bytes 34 and 35 are the clump count.
    // Byte 19 is the high byte of the dataspace size, so 0x90 makes that at least 0x9000, or 36864
    // bytes.
    const std::vector<Damage> lDamages = {
        {"another format", [](auto& vFile) { vFile[0] = 'X'; }, Sim::Vm::kErrVersion},
        {"a version too old", [](auto& vFile) { vFile[15] = 3; }, Sim::Vm::kErrVersion},
        {"a version too new", [](auto& vFile) { vFile[14] = 2; }, Sim::Vm::kErrVersion},
        {"cut short", [](auto& vFile) { vFile.resize(vFile.size() - 2); }, Sim::Vm::kErrFile},
        {"only the header", [](auto& vFile) { vFile.resize(20); }, Sim::Vm::kErrFile},
        {"no clumps", [](auto& vFile) { vFile[34] = vFile[35] = 0; }, Sim::Vm::kErrFile},
        {"a dataspace past the pool", [](auto& vFile) { vFile[19] = 0x90; }, Sim::Vm::kErrFile},
    };
    for (const Damage& lDamage : lDamages) {
        // A fresh copy for each case, or the damages would add up and the first would decide the
        // later results.
        std::vector<std::uint8_t> lFile = lGood;
        lDamage.apply(lFile);
        Sim::Vm::RxeImage lDamaged;
        EXPECT_EQ(Sim::Vm::loadRxe(lFile.data(), lFile.size(), lDamaged), lDamage.status)
            << lDamage.what;
    }
}

TEST(RxeLoader, RefusesAnArrayWhoseVectorHasAnotherElementSize) {
    OSTREL_REQUIRE_NBC();
    // Elements are found by the vector's element size and written by the type's: were they to
    // differ, initialising the array would write past it (a vector of 0-byte elements made
    // every element the same place, the array's own vector number among them).
    const CompiledNxc lProgram =
        compiled("long a[] = {1, 2, 3}; task main() { ArrayInit(a, 5, 40); }");
    Sim::Vm::RxeImage lImage;
    ASSERT_EQ(Sim::Vm::loadRxe(lProgram.rxe.data(), lProgram.rxe.size(), lImage),
              Sim::Vm::kNoError);
    // Makes sure the compiler really stored the array as three 4-byte elements, the record that is
    // then looked for in the raw bytes. If the array in the source changes, this check and lRecord
    // must change with it.
    ASSERT_TRUE(std::any_of(lImage.arrayVectors.begin(), lImage.arrayVectors.end(),
                            [](const auto& v) { return v.elementSize == 4 && v.count == 3; }));
    // The array's array vector as the file holds it: 4-byte elements, 3 of them.
    const std::uint8_t lRecord[] = {4, 0, 3, 0};
    const auto lAt = std::search(lProgram.rxe.begin(), lProgram.rxe.end(), std::begin(lRecord),
                                 std::end(lRecord));
    ASSERT_NE(lAt, lProgram.rxe.end());
    // Tries sizes below and above the true 4, including 0. lAt is at the low byte of the size
    // word; its high byte is already 0, so changing one byte sets the whole value.
    for (const std::uint8_t lSize : {0, 1, 8}) {
        std::vector<std::uint8_t> lFile = lProgram.rxe;
        lFile[static_cast<std::size_t>(lAt - lProgram.rxe.begin())] = lSize;
        Sim::Vm::RxeImage lDamaged;
        EXPECT_EQ(Sim::Vm::loadRxe(lFile.data(), lFile.size(), lDamaged), Sim::Vm::kErrFile)
            << "elements of " << int{lSize} << " bytes";
    }
}

// Nothing is asserted about a single flip, as either outcome is allowed. Harm would show as a
// crash, a hang or a report from a sanitizer, if the test is built with one.
TEST(RxeLoader, EveryBitFlipOfARealProgramIsRefusedOrRunsWithoutHarm) {
    OSTREL_REQUIRE_NBC();
    // Strings, arrays, a mutex, a second task, drawing and a mailbox: every structure the
    // loader takes apart, for each bit of the file turned over in turn.
    const CompiledNxc lProgram = compiled(R"(long n; string s = "a"; mutex m;
        task other() { Acquire(m); n++; Release(m); }
        task main() { Precedes(other); long a[]; ArrayInit(a, 1, 3); s = s + NumToStr(a[1]);
          n = StrLen(s) * 3 / 2; TextOut(0, 56, s); SendResponseString(0, s); Wait(2); })");
    int lRefused = 0;
    int lRan = 0;
    for (std::size_t lBit = 0; lBit < lProgram.rxe.size() * 8; ++lBit) {
        std::vector<std::uint8_t> lFile = lProgram.rxe;
        // Bit lBit % 8 of byte lBit / 8, lowest first: lBit 10 turns over bit 2 of byte 1.
        lFile[lBit / 8] ^= static_cast<std::uint8_t>(1u << (lBit % 8));
        Sim::Vm::RxeImage lImage;
        if (Sim::Vm::loadRxe(lFile.data(), lFile.size(), lImage) != Sim::Vm::kNoError) {
            ++lRefused;
            continue;
        }
        // New for each flip, so whatever one damaged program does to the brick cannot affect the
        // next.
        Sim::BrickState lState;
        Sim::Vm::Program lRun(std::move(lImage), 0);
        // Five ticks reach past the program's Wait(2). The state is not looked at, so a program
        // that has already finished or failed is ticked as well and has to bear it.
        for (std::uint32_t lTick = 1; lTick <= 5; ++lTick) {
            lRun.runTick(lState, lTick);
        }
        ++lRan;
    }
    // Both counts must be above zero, or the loop proved nothing: with no refusals the loader
    // checks went unused, with no runs the interpreter did. An empty rxe after a failed compile is
    // caught here too.
    EXPECT_GT(lRefused, 0);
    EXPECT_GT(lRan, 0);
}

} // namespace
