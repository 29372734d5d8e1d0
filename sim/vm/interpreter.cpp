// The dispatch loop and the instructions' handlers. The loader has checked every operand's
// kind; what a handler checks is what the dataspace holds now: an array's storage, an index,
// a port.
#include "vm/interpreter.h"

#include "vm/arithmetic.h"
#include "vm/dataspace.h"
#include "vm/port_fields.h"
#include "vm/scheduler.h"
#include "vm/system_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

// The clump's turn is over for good, or the instruction named a clump or dependent there is not.
int done(bool vFinished) { return vFinished ? static_cast<int>(kClumpDone) : kErrInstr; }

} // namespace

// Takes up the running clump where its last turn left it and feeds instructions to execute, whose
// status decides what happens to the resume point. Running out of budget saves the instruction
// still to be run, a pause or a rotation saves the one after it, and a finished clump is rewound.
// A stop or an error saves nothing, because the program ends there.
int Interpreter::runClump(int& vBudget, std::uint64_t& vExecuted) {
    const std::uint8_t lId = lClumps.running();
    std::uint16_t lPc = lClumps.resumePoint(lId);
    for (int lLeft = kPriority;;) {
        // The budget is tested before the instruction is fetched, so a call with nothing left runs
        // nothing and the clump goes on later at this same instruction.
        if (vBudget <= 0) {
            lClumps.resumePoint(lId) = lPc;
            return kTimesUp;
        }
        --vBudget;
        ++vExecuted;
        const Instruction& lIns = lCode.instructions[lPc];
        // Straight-line flow is the default; a jump or a taken branch overwrites this copy, never
        // the decoded instruction itself.
        std::uint16_t lNext = lIns.next;
        const int lStatus = execute(lIns, lNext);
        // Rewinding puts the clump back to its start, so that it can be fired or called again.
        // This comes before the lNext test, since a clump may well end on its last instruction,
        // with nothing after it.
        if (lStatus == kClumpDone) {
            lClumps.rewind(lId);
            return lStatus;
        }
        if (lStatus < 0 || lStatus == kStop) {
            return lStatus;
        }
        // Tested after the instruction has run: it is no error to have no successor, only to need
        // one. A last instruction that finishes the clump or stops the program has already
        // returned above.
        if (lNext == kOutside) {
            return kErrInstr;
        }
        lPc = lNext;
        // With kPriority at 20, the twentieth kGo in a row brings lLeft to 0 and turns into
        // kRotate. Other statuses, such as kSuspend, end the turn at once and are passed on as
        // they are. The resume point is already past the instruction, so a clump that was
        // suspended in an acquire, a wait or a call does not run it a second time.
        if (lStatus != kGo || --lLeft <= 0) {
            lClumps.resumePoint(lId) = lPc;
            return lStatus != kGo ? lStatus : kRotate;
        }
    }
}

int Interpreter::execute(const Instruction& vIns, std::uint16_t& vNext) {
    // Operands of the whole program lie in one table and an instruction holds its starting place
    // there. Handlers count from that place: for index, lArg[0] is the destination, lArg[1] the
    // array and lArg[2] the index.
    const std::uint16_t* lArg = lCode.operands.data() + vIns.operands;
    switch (vIns.handler) {
    // What was found wrong at decoding is reported when the instruction is reached, so a faulty
    // instruction that is never run does not end the program.
    case Handler::kFail: return vIns.fault;
    case Handler::kBinop: return binop(lData, vIns.opcode, lArg[0], 0, lArg[1], 0, lArg[2], 0);
    case Handler::kBinopInteger: return binopInteger(vIns, lArg);
    case Handler::kBinopFloat: return binopFloat(vIns, lArg);
    case Handler::kUnop: return unop(lData, vIns.opcode, vIns.condition, lArg[0], 0, lArg[1], 0);
    case Handler::kCompare: return compare(vIns, lArg);
    case Handler::kIndex: return index(lArg);
    case Handler::kReplace: return replace(lArg);
    case Handler::kArraySize: return arraySize(lArg);
    case Handler::kBuild: return build(vIns, lArg);
    case Handler::kSubset: return subset(vIns, lArg);
    case Handler::kArrayInit: return arrayInit(lArg);
    case Handler::kMove: return lData.move(lArg[0], 0, lArg[1], 0);
    // The two typed moves copy one scalar directly and cannot fail, unlike kMove, whose status has
    // to be passed on.
    case Handler::kMoveInteger: lData.set(lArg[0], lData.get(lArg[1])); return kGo;
    case Handler::kMoveFloat: lData.setFloat(lArg[0], lData.getFloat(lArg[1])); return kGo;
    case Handler::kSet: return set(lArg);
    case Handler::kFlatten: return flatten(lArg);
    case Handler::kUnflatten: return unflatten(lArg);
    case Handler::kNumberToText: return numberToText(lArg);
    case Handler::kTextToNumber: return textToNumber(lArg);
    case Handler::kBytes: return bytes(vIns, lArg);
    case Handler::kJump: vNext = vIns.target; return kGo;
    case Handler::kBranchCompare: return branchCompare(vIns, lArg, vNext);
    case Handler::kBranchTest: return branchTest(vIns, lArg, vNext);
    case Handler::kSystemCall: return lCalls.call(lData, lBrick, lTick, lArg[0], lArg + 1);
    case Handler::kStop: return stop(lArg);
    case Handler::kFinish:
        // These operands are raw 16-bit words that stand for signed numbers: 0xFFFF has to arrive
        // as -1, not as 65535.
        return done(lClumps.finish(static_cast<std::int16_t>(lArg[0]),
                                   static_cast<std::int16_t>(lArg[1]), false));
    case Handler::kFinishFiring: return done(lClumps.finish(lArg[0], lArg[0], true));
    // A mutex that is not free suspends the clump. Since its resume point is then the next
    // instruction, the acquire is not tried again: by the time the clump runs on, it must hold the
    // mutex.
    case Handler::kAcquire: return lClumps.acquire(lData.at(lArg[0], 0)) ? kGo : kSuspend;
    case Handler::kRelease: lClumps.release(lData.at(lArg[0], 0)); return kGo;
    case Handler::kSubCall: return subCall(lArg);
    // The entry read here holds the number of the calling clump, which subCall stored. The called
    // clump counts as done and is rewound by runClump, ready for the next call.
    case Handler::kSubReturn: return done(lClumps.returnTo(lData.get(lArg[0])));
    case Handler::kInput: return input(vIns, lArg);
    case Handler::kGetOutput: return getOutput(lArg);
    case Handler::kSetOutput: return setOutput(vIns, lArg);
    case Handler::kWait: return wait(lArg);
    case Handler::kGetTick: lData.set(lArg[0], lTick); return kGo;
    }
    // Reached when the handler's value matches no case. The switch has no default, which lets a
    // compiler warn about a handler that was added to the enumeration but not here.
    return kErrInstr;
}

// ---- Numbers ----------------------------------------------------------------------------------

int Interpreter::binopInteger(const Instruction& vIns, const std::uint16_t* vArg) {
    const std::uint16_t lLeft = vArg[1], lRight = vArg[2];
    // The values come as bare 32-bit words that do not show whether they are signed, so the
    // operands' types go along with them.
    lData.set(vArg[0], integerBinop(vIns.opcode, lData.get(lLeft), lData.get(lRight),
                                    lData.typeOf(lLeft), lData.typeOf(lRight)));
    return kGo;
}

int Interpreter::binopFloat(const Instruction& vIns, const std::uint16_t* vArg) {
    lData.setFloat(vArg[0],
                   floatBinop(vIns.opcode, lData.getFloat(vArg[1]), lData.getFloat(vArg[2])));
    return kGo;
}

int Interpreter::compare(const Instruction& vIns, const std::uint16_t* vArg) {
    bool lResult = false;
    const int lStatus = Vm::compare(lData, vIns.condition, vArg[1], vArg[2], lResult);
    // On an error the destination keeps its old value.
    if (lStatus == kNoError) {
        lData.set(vArg[0], lResult ? 1 : 0);
    }
    return lStatus;
}

int Interpreter::set(const std::uint16_t* vArg) {
    // The immediate is a plain 16-bit word.
    if (lData.typeOf(vArg[0]) == kFloat) {
        // The word is converted by value, not copied as a bit pattern: 3 becomes 3.0. It is taken
        // as unsigned, so 0xFFFF becomes 65535.0.
        lData.setFloat(vArg[0], static_cast<float>(vArg[1]));
    } else {
        lData.set(vArg[0], vArg[1]);
    }
    return kGo;
}

// ---- Arrays -----------------------------------------------------------------------------------

// Reading past an array's end is an error.
int Interpreter::index(const std::uint16_t* vArg) {
    // An unwired index means the first element.
    const std::uint32_t lIndex = vArg[2] == kNoEntry ? 0 : lData.get(vArg[2]);
    const std::uint16_t lVector = lData.vectorOf(vArg[1]);
    // Vector 0 means that the array has no storage; the array handlers below test for it before
    // they use the vector.
    if (lVector == 0) {
        return kErrBadPointer;
    }
    if (lIndex >= lData.vector(lVector).count) {
        return kErrArg;
    }
    // The entry after an array's own describes its element, hence the + 1; elementAt supplies
    // where that element's data lies.
    return lData.move(vArg[0], 0, vArg[1] + 1u, lData.elementAt(lVector, lIndex));
}

// A copy of the array with elements put in from the index on; writing past its end is ignored.
int Interpreter::replace(const std::uint16_t* vArg) {
    // When source and destination are the same entry the elements are put in place and no copy is
    // needed.
    if (vArg[0] != vArg[1]) {
        const int lStatus = lData.move(vArg[0], 0, vArg[1], 0);
        if (lStatus != kNoError) {
            return lStatus;
        }
    }
    const std::uint32_t lIndex = vArg[2] == kNoEntry ? 0 : lData.get(vArg[2]);
    // Looked up after the copy, because it is the destination's storage as the copy left it that
    // is written to.
    const std::uint16_t lVector = lData.vectorOf(vArg[0]);
    if (lVector == 0) {
        return kErrBadPointer;
    }
    const std::uint32_t lCount = lData.vector(lVector).count;
    if (lIndex >= lCount) {
        return kGo;
    }
    // A single value replaces one element; an array replaces a run of them, below.
    if (lData.typeOf(vArg[3]) != kArray) {
        return lData.move(vArg[0] + 1u, lData.elementAt(lVector, lIndex), vArg[3], 0);
    }
    const std::uint16_t lSource = lData.vectorOf(vArg[3]);
    if (lSource == 0) {
        return kErrBadPointer;
    }
    // Cut to the room left after the index: with 5 elements, index 3 and a source of 4, 2 are
    // copied. The subtraction cannot wrap, since lIndex is below lCount here.
    const std::uint32_t lMoved =
        std::min(lCount - lIndex, std::uint32_t{lData.vector(lSource).count});
    for (std::uint32_t lEach = 0; lEach < lMoved; ++lEach) {
        const int lStatus = lData.move(vArg[0] + 1u, lData.elementAt(lVector, lIndex + lEach),
                                       vArg[3] + 1u, lData.elementAt(lSource, lEach));
        if (lStatus != kNoError) {
            return lStatus;
        }
    }
    return kGo;
}

int Interpreter::arraySize(const std::uint16_t* vArg) {
    const std::uint16_t lVector = lData.vectorOf(vArg[1]);
    if (lVector == 0) {
        return kErrBadPointer;
    }
    lData.set(vArg[0], lData.vector(lVector).count);
    return kGo;
}

// ARRBUILD and STRCAT: the destination, then each source and whether its elements are taken
// one by one; strings lose their NULs but the last.
int Interpreter::build(const Instruction& vIns, const std::uint16_t* vArg) {
    // Works in two passes over the sources: the first adds up the elements so that the destination
    // is resized once, the second fills it. Both must count alike, or the writes would not match
    // the size.
    const std::uint16_t lTo = vArg[0];
    const bool lStrings = vIns.opcode == kStrCat;
    // The destination is one operand and each source takes two, so a count of 5 means 2 sources.
    const std::size_t lSources = (vIns.count - 1u) / 2;
    const auto lItems = [&](std::uint16_t vVector) {
        const std::uint32_t lCount = lData.vector(vVector).count;
        // A string's count includes its NUL, so "ab" gives 2 items out of 3 bytes. Storage of
        // length 0 gives 0 instead of wrapping around.
        return lStrings ? (lCount > 0 ? lCount - 1 : 0) : lCount;
    };
    std::uint32_t lCount = 0;
    for (std::size_t lEach = 0; lEach < lSources; ++lEach) {
        // A flag of 0 means that the source goes in whole as a single element, even if it is an
        // array itself.
        if (vArg[2 + 2 * lEach] == 0) {
            ++lCount;
            continue;
        }
        const std::uint16_t lVector = lData.vectorOf(vArg[1 + 2 * lEach]);
        if (lVector == 0) {
            return kErrBadPointer;
        }
        lCount += lItems(lVector);
    }
    // A fault in the operand list is held back until here, so that a source without storage is
    // reported first, and it still comes before the destination is touched.
    if (vIns.fault != 0) {
        return vIns.fault;
    }
    // Joining "ab" and "c" asks for 2 + 1 items and one final NUL, 4 bytes.
    const int lStatus = lData.resize(lTo, 0, lCount + (lStrings ? 1 : 0));
    if (lStatus != kNoError) {
        return lStatus;
    }
    std::uint32_t lAt = 0;
    for (std::size_t lEach = 0; lEach < lSources; ++lEach) {
        const std::uint16_t lSource = vArg[1 + 2 * lEach];
        if (vArg[2 + 2 * lEach] == 0) {
            const int lMoved =
                lData.move(lTo + 1u, lData.elementAt(lData.vectorOf(lTo), lAt), lSource, 0);
            if (lMoved != kNoError) {
                return lMoved;
            }
            ++lAt;
            continue;
        }
        const std::uint16_t lVector = lData.vectorOf(lSource);
        const std::uint32_t lItemCount = lItems(lVector);
        // The resize above has already changed the destination, so its former elements can no
        // longer be taken from it.
        if (lSource == lTo) {
            return kErrArg;
        }
        for (std::uint32_t lItem = 0; lItem < lItemCount; ++lItem) {
            // The destination's vector and the offsets are looked up again for each element, so
            // nothing here relies on them staying the same across a move.
            const int lMoved =
                lData.move(lTo + 1u, lData.elementAt(lData.vectorOf(lTo), lAt + lItem),
                           lSource + 1u, lData.elementAt(lVector, lItem));
            if (lMoved != kNoError) {
                return lMoved;
            }
        }
        lAt += lItemCount;
    }
    if (lStrings) {
        *lData.bytes(lData.elementAt(lData.vectorOf(lTo), lAt)) = 0;
    }
    return kGo;
}

int Interpreter::subset(const Instruction& vIns, const std::uint16_t* vArg) {
    const bool lString = vIns.opcode == kStrSubset;
    const std::uint16_t lSource = lData.vectorOf(vArg[1]);
    // The result cannot replace its own source, because the resize would alter the source before
    // it is copied. Missing storage is reported ahead of that.
    if (lSource == 0 || vArg[0] == vArg[1]) {
        return lSource == 0 ? kErrBadPointer : kErrArg;
    }
    std::uint32_t lAvailable = lData.vector(lSource).count;
    // The NUL is not part of what can be selected; a new one is written after the copy.
    if (lString && lAvailable > 0) {
        --lAvailable;
    }
    const std::uint32_t lFrom = vArg[2] == kNoEntry ? 0 : lData.get(vArg[2]);
    // An unwired length means everything from lFrom on. The min keeps the subtraction from
    // wrapping when lFrom lies past the end.
    const std::uint32_t lWanted =
        vArg[3] == kNoEntry ? lAvailable - std::min(lFrom, lAvailable) : lData.get(vArg[3]);
    // From "hello", 5 characters, a start of 3 and a length of 10 give 2 characters. A start of 7
    // gives none, which for a string still leaves a lone NUL.
    const std::uint32_t lCount = lFrom > lAvailable ? 0 : std::min(lAvailable - lFrom, lWanted);
    const int lStatus = lData.resize(vArg[0], 0, lCount + (lString ? 1 : 0));
    if (lStatus != kNoError) {
        return lStatus;
    }
    for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
        const int lMoved =
            lData.move(vArg[0] + 1u, lData.elementAt(lData.vectorOf(vArg[0]), lEach), vArg[1] + 1u,
                       lData.elementAt(lData.vectorOf(vArg[1]), lFrom + lEach));
        if (lMoved != kNoError) {
            return lMoved;
        }
    }
    if (lString) {
        *lData.bytes(lData.elementAt(lData.vectorOf(vArg[0]), lCount)) = 0;
    }
    return kGo;
}

int Interpreter::arrayInit(const std::uint16_t* vArg) {
    const std::uint32_t lCount = vArg[2] == kNoEntry ? 0 : lData.get(vArg[2]);
    const int lStatus = lData.resize(vArg[0], 0, lCount);
    // A failed resize skips the loop and is returned at the end. An unwired count leaves an empty
    // array.
    for (std::uint32_t lEach = 0; lStatus == kNoError && lEach < lCount; ++lEach) {
        const int lMoved =
            lData.move(vArg[0] + 1u, lData.elementAt(lData.vectorOf(vArg[0]), lEach), vArg[1], 0);
        if (lMoved != kNoError) {
            return lMoved;
        }
    }
    return lStatus;
}

// ---- Flat values and strings ------------------------------------------------------------------

int Interpreter::flatten(const std::uint16_t* vArg) {
    // The size is worked out first because the string must have its full length, NUL included,
    // before any bytes are written.
    const std::uint32_t lSize = lData.flatSize(vArg[1], 0);
    const int lStatus = lData.resize(vArg[0], 0, lSize + 1);
    if (lStatus != kNoError) {
        return lStatus;
    }
    std::uint32_t lAt = lData.vector(lData.vectorOf(vArg[0])).offset;
    // lAt moves along as the bytes are written and ends just past them, where the NUL goes.
    lData.flatten(vArg[1], 0, lAt, false);
    *lData.bytes(lAt) = 0;
    return kGo;
}

int Interpreter::unflatten(const std::uint16_t* vArg) {
    // The type argument is a value of the shape wanted: it is the default, and its flat size
    // must be the string's.
    const int lStatus = lData.move(vArg[0], 0, vArg[3], 0);
    if (lStatus != kNoError) {
        return lStatus;
    }
    const std::uint16_t lSource = lData.vectorOf(vArg[2]);
    if (lSource == 0) {
        return kErrBadPointer;
    }
    const std::uint32_t lBytes = lData.vector(lSource).count;
    // A value with a flat size of 6 needs a string of 7 bytes, NUL included. Testing for 0 first
    // keeps lBytes - 1 from wrapping. A mismatch sets the error flag and lets the program go on,
    // with the destination holding the default moved in above.
    if (lBytes == 0 || lBytes - 1 != lData.flatSize(vArg[3], 0)) {
        lData.set(vArg[1], 1);
        return kGo;
    }
    std::uint32_t lAt = lData.vector(lSource).offset;
    // The same walk as in the flatten handler, with the last argument turning its direction: bytes
    // go from the string into the value.
    lData.flatten(vArg[0], 0, lAt, true);
    lData.set(vArg[1], 0);
    return kGo;
}

int Interpreter::numberToText(const std::uint16_t* vArg) {
    char lText[32];
    const std::uint8_t lType = lData.typeOf(vArg[1]);
    int lLength = 0;
    if (lType == kFloat) {
        const float lValue = lData.getFloat(vArg[1]);
        if (lValue > 9999999999999.99f || lValue < -999999999999.99f) {
            lLength = std::snprintf(lText, sizeof lText, "%.6g", static_cast<double>(lValue));
        } else {
            // Two decimals, less the zeros that end them.
            lLength = std::snprintf(lText, sizeof lText, "%.2f", static_cast<double>(lValue));
            // "3.50" loses one character and becomes "3.5"; "3.00" loses three, the point
            // included, and becomes "3"; "3.25" stays as it is.
            if (lLength >= 3 && lText[lLength - 1] == '0') {
                lLength -= lText[lLength - 2] == '0' ? 3 : 1;
            }
        }
    } else if (isSigned(lType)) {
        lLength =
            std::snprintf(lText, sizeof lText, "%d", static_cast<std::int32_t>(lData.get(vArg[1])));
    } else {
        lLength = std::snprintf(lText, sizeof lText, "%u", lData.get(vArg[1]));
    }
    // snprintf reports failure as a negative number, which becomes an empty string here and not a
    // huge length.
    return lData.setString(vArg[0], lText, static_cast<std::size_t>(std::max(lLength, 0)));
}

int Interpreter::textToNumber(const std::uint16_t* vArg) {
    const char* lText = lData.cString(vArg[2]);
    const std::size_t lLength = std::strlen(lText);
    const std::uint32_t lOffset = vArg[3] == kNoEntry ? 0 : lData.get(vArg[3]);
    // The default is read before either result is written, so it may share an entry with one of
    // them.
    float lValue = vArg[4] == kNoEntry ? 0.0f : lData.getFloat(vArg[4]);
    std::uint32_t lPast = 0;
    if (lOffset < lLength) {
        char* lEnd = nullptr;
        const float lRead = std::strtof(lText + lOffset, &lEnd);
        // strtof leaves lEnd at its start when it finds no number; the default and a position of 0
        // then stand, as they do for an offset at or past the end.
        if (lEnd != lText + lOffset) {
            lValue = lRead;
            // Past the number's digits and its one decimal point, as the brick counts.
            std::size_t lAt = lOffset;
            // Steps over leading spaces and a sign. For " -12.5x" at offset 0 it stops at 2, and
            // the digits and point then carry lAt to 6. An exponent is not counted: "1e5" reads as
            // 100000 but gives position 1.
            while (lAt < lLength && (lText[lAt] < '0' || lText[lAt] > '9')) {
                ++lAt;
            }
            bool lPoint = false;
            while (lAt < lLength &&
                   ((lText[lAt] >= '0' && lText[lAt] <= '9') || (lText[lAt] == '.' && !lPoint))) {
                lPoint = lPoint || lText[lAt] == '.';
                ++lAt;
            }
            lPast = static_cast<std::uint32_t>(lAt);
        }
    }
    lData.setFloat(vArg[0], lValue);
    lData.set(vArg[1], lPast);
    return kGo;
}

// STRTOBYTEARR drops a string's NUL, BYTEARRTOSTR adds one.
int Interpreter::bytes(const Instruction& vIns, const std::uint16_t* vArg) {
    const bool lToBytes = vIns.opcode == kStrToByteArr;
    const std::uint16_t lSource = lData.vectorOf(vArg[1]);
    if (lSource == 0) {
        return kErrBadPointer;
    }
    const std::uint32_t lCount = lData.vector(lSource).count;
    // With not even a NUL to drop, the destination is left as it was, and lCount - 1 below cannot
    // wrap.
    if (lToBytes && lCount == 0) {
        return kGo;
    }
    const std::uint32_t lNew = lToBytes ? lCount - 1 : lCount + 1;
    const int lStatus = lData.resize(vArg[0], 0, lNew);
    if (lStatus != kNoError) {
        return lStatus;
    }
    const std::uint16_t lTo = lData.vectorOf(vArg[0]);
    // Both vectors are looked up after the resize, and memmove allows overlap, so a value can be
    // converted in place. "abc" is 4 bytes as a string and 3 as an array; the smaller of the two
    // counts is copied in either direction.
    std::memmove(lData.bytes(lData.vector(lTo).offset),
                 lData.bytes(lData.vector(lData.vectorOf(vArg[1])).offset), std::min(lCount, lNew));
    if (!lToBytes) {
        *lData.bytes(lData.vector(lTo).offset + lCount) = 0;
    }
    return kGo;
}

// ---- Control ----------------------------------------------------------------------------------

int Interpreter::branchCompare(const Instruction& vIns, const std::uint16_t* vArg,
                               std::uint16_t& vNext) {
    // lBranch starts as false, so a comparison that fails without setting it leaves the flow
    // alone. The jump distance in vArg[0] is not needed here, because vIns.target already holds
    // where it leads.
    bool lBranch = false;
    const int lStatus = Vm::compare(lData, vIns.condition, vArg[1], vArg[2], lBranch);
    if (lBranch) {
        vNext = vIns.target;
    }
    return lStatus;
}

// The value is tested as signed, so 0xFFFFFFFF counts as -1 and is less than zero.
int Interpreter::branchTest(const Instruction& vIns, const std::uint16_t* vArg,
                            std::uint16_t& vNext) {
    // An unwired value tests as zero.
    const bool lBranch =
        vArg[1] == kNoEntry
            ? vIns.condition == kEq || vIns.condition == kLtEq || vIns.condition == kGtEq
            : compareWith(vIns.condition, static_cast<std::int32_t>(lData.get(vArg[1])), 0);
    if (lBranch) {
        vNext = vIns.target;
    }
    return kGo;
}

int Interpreter::stop(const std::uint16_t* vArg) {
    if (vArg[0] == kNoEntry) {
        return kStop;
    }
    // The value is unsigned here, so anything but 0 stops the program, a negative number included.
    return lData.get(vArg[0]) > 0 ? kStop : kGo;
}

int Interpreter::subCall(const std::uint16_t* vArg) {
    // The caller's number is stored before the call, since the called clump needs it to return.
    // The caller stays suspended until then.
    lData.set(vArg[1], lClumps.running());
    lClumps.call(static_cast<std::uint8_t>(vArg[0]));
    return kSuspend;
}

int Interpreter::wait(const std::uint16_t* vArg) {
    // The length is read before the tick is stored, so one entry can serve for both.
    const std::uint32_t lWait = vArg[1] == kNoEntry ? 0 : lData.get(vArg[1]);
    if (vArg[0] != kNoEntry) {
        lData.set(vArg[0], lTick);
    }
    // A wait of 0 gives up the rest of the turn without putting the clump to sleep.
    if (lWait == 0) {
        return kRotate;
    }
    // Sleep takes the tick to wake at, not a length: at tick 5000 a wait of 1000 gives 6000.
    lClumps.sleep(lTick + lWait);
    return kSuspend;
}

// ---- Ports ------------------------------------------------------------------------------------

int Interpreter::input(const Instruction& vIns, const std::uint16_t* vArg) {
    const std::uint32_t lPort = lData.get(vArg[1]);
    // Both opcodes order their operands as value, port and field; vArg[0] is what SETIN reads and
    // what GETIN writes.
    if (vIns.opcode == kSetIn) {
        lPorts.setInput(lBrick, lPort, vArg[2], lData.get(vArg[0]), lTick);
    } else {
        lData.set(vArg[0], lPorts.getInput(lBrick, lPort, vArg[2], lTick));
    }
    return kGo;
}

int Interpreter::getOutput(const std::uint16_t* vArg) {
    lData.set(vArg[0], lPorts.getOutput(lBrick, lData.get(vArg[1]), vArg[2]));
    return kGo;
}

// One port or an array of ports, then pairs of field and value.
int Interpreter::setOutput(const Instruction& vIns, const std::uint16_t* vArg) {
    const std::uint16_t lWhere = vArg[0];
    const bool lList = lData.typeOf(lWhere) == kArray;
    const std::uint16_t lVector = lList ? lData.vectorOf(lWhere) : 0;
    if (lList && lVector == 0) {
        return kErrBadPointer;
    }
    const std::uint32_t lCount = lList ? lData.vector(lVector).count : 1;
    for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
        const std::uint32_t lPort =
            lList ? lData.get(lWhere + 1u, lData.elementAt(lVector, lEach)) : lData.get(lWhere);
        // A port that does not exist is passed over without an error, so the others in the list
        // are still set.
        if (lPort >= PortFields::kOutputs) {
            continue;
        }
        // Reported only once an existing port is met: an empty list, or one with no such port,
        // does nothing and succeeds.
        if (vIns.fault != 0) {
            return vIns.fault;
        }
        // Pairs start after the port operand: a count of 5 has them at 1 and 3. An operand left
        // without a partner is not used.
        for (std::size_t lPair = 1; lPair + 1 < vIns.count; lPair += 2) {
            lPorts.setOutput(lPort, vArg[lPair], lData.get(vArg[lPair + 1]));
        }
        // Applied once after all the fields are stored, so that the port takes them up together
        // and not half changed.
        lPorts.applyOutput(lBrick, lPort, lTick);
    }
    return kGo;
}

} // namespace Vm
} // namespace Sim
