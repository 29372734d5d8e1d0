/*
 * Interprets a compiled program for the simulated brick, a bounded number of instructions per
 * tick. runTick wakes the clumps whose wait is over, then hands the head of the run queue to
 * runClump, which steps through execute; that widens the short instruction forms, and executeLong
 * does the work. The status that comes back decides whether the clump goes on, gives way, is
 * suspended, ends or fails the program. Values live in lMemory and are reached by entry numbers;
 * arrays go through dope vectors, whose storage a resize may move, so addresses are looked up
 * again after one.
 */
#include "vm/program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

// Opcodes of the standard firmware.
enum Opcode : std::uint8_t {
    kAdd = 0x00,
    kSub = 0x01,
    kNeg = 0x02,
    kMul = 0x03,
    kDiv = 0x04,
    kMod = 0x05,
    kAnd = 0x06,
    kOr = 0x07,
    kXor = 0x08,
    kNot = 0x09,
    kCmp = 0x11,
    kTst = 0x12,
    kIndex = 0x15,
    kReplace = 0x16,
    kArrSize = 0x17,
    kArrBuild = 0x18,
    kArrSubset = 0x19,
    kArrInit = 0x1A,
    kMov = 0x1B,
    kSet = 0x1C,
    kFlatten = 0x1D,
    kUnflatten = 0x1E,
    kNumToString = 0x1F,
    kStringToNum = 0x20,
    kStrCat = 0x21,
    kStrSubset = 0x22,
    kStrToByteArr = 0x23,
    kByteArrToStr = 0x24,
    kJmp = 0x25,
    kBrCmp = 0x26,
    kBrTst = 0x27,
    kSysCall = 0x28,
    kStopOp = 0x29,
    kFinClump = 0x2A,
    kFinClumpImmediate = 0x2B,
    kAcquire = 0x2C,
    kRelease = 0x2D,
    kSubCall = 0x2E,
    kSubRet = 0x2F,
    kSetIn = 0x30,
    kSetOut = 0x31,
    kGetIn = 0x32,
    kGetOut = 0x33,
    kWait = 0x34,
    kGetTick = 0x35,
    kSqrt = 0x36,
    kAbs = 0x37,
};

enum Comparison : std::uint8_t { kLt = 0, kGt = 1, kLtEq = 2, kGtEq = 3, kEq = 4, kNotEq = 5 };

constexpr std::uint16_t kNoEntry = 0xFFFF;
// In the top four bits of an instruction word, this says that the size in bytes stands in the
// second word instead.
constexpr int kVariableSize = 0xE;
// Instructions a clump may run before the next one in the run queue gets its turn.
constexpr int kPriority = 20;
// Dope vector offsets are 16 bits: the pool of array storage ends there. An element lies at
// most that far past its array's start, and an entry's offset within it adds at most as much
// again, so every address a program can form stays within three times that.
constexpr std::uint32_t kPoolEnd = 0x10000;
constexpr std::size_t kMemorySize = 3 * kPoolEnd + 8;
// Levels of nesting the recursive walks below follow. Past it, move, initElement and the poly
// operations fail with kErrInstr, while freeElement, flatSize and flatten stop there, so a table
// that nests very deeply cannot exhaust the host's stack.
constexpr int kMaxDepth = 32;

// Scalars are the types that get and set can carry in one 32-bit word; arrays and clusters have to
// be walked.
bool isScalar(std::uint8_t vType) {
    return (vType >= kUByte && vType <= kSLong) || vType == kFloat;
}
bool isInteger(std::uint8_t vType) { return vType >= kUByte && vType <= kSLong; }
bool isSigned(std::uint8_t vType) { return vType == kSByte || vType == kSWord || vType == kSLong; }
// Looks at the low bit alone, so it relies on the numbering of the integer types and means nothing
// for others. compareIntegers, which uses it, is called with integer types.
bool isUnsigned(std::uint8_t vType) { return vType & 1; }

// The code comes from three bits of the instruction word, so 6 and 7 can arrive here as well; they
// compare as false.
template <typename T> bool compareWith(std::uint8_t vCode, T vLeft, T vRight) {
    switch (vCode) {
    case kLt: return vLeft < vRight;
    case kGt: return vLeft > vRight;
    case kLtEq: return vLeft <= vRight;
    case kGtEq: return vLeft >= vRight;
    case kEq: return vLeft == vRight;
    case kNotEq: return vLeft != vRight;
    default: return false;
    }
}

// One unsigned side is enough to make the comparison unsigned. A signed byte of -1 arrives from
// get as 0xFFFFFFFF, so against an unsigned byte of 1 it is the greater; against a signed byte of
// 1 it is the smaller.
bool compareIntegers(std::uint8_t vCode, std::uint32_t vLeft, std::uint32_t vRight,
                     std::uint8_t vLeftType, std::uint8_t vRightType) {
    if (isUnsigned(vLeftType) || isUnsigned(vRightType)) {
        return compareWith(vCode, vLeft, vRight);
    }
    return compareWith(vCode, static_cast<std::int32_t>(vLeft), static_cast<std::int32_t>(vRight));
}

// Works on the 32-bit forms that get returns. Add, subtract and multiply wrap modulo 2^32, which
// gives the same bits for signed and unsigned, so the types matter only for division and
// remainder. Storing the result with set cuts it to the destination's width: 200 + 100 in an
// unsigned byte leaves 44.
std::uint32_t integerBinop(std::uint8_t vOp, std::uint32_t vLeft, std::uint32_t vRight,
                           std::uint8_t vLeftType, std::uint8_t vRightType) {
    const bool lLeftSigned = isSigned(vLeftType);
    const bool lRightSigned = isSigned(vRightType);
    const auto lSigned = [](std::uint32_t vValue) { return static_cast<std::int32_t>(vValue); };
    switch (vOp) {
    case kAdd: return vLeft + vRight;
    case kSub: return vLeft - vRight;
    case kMul: return vLeft * vRight;
    case kDiv:
        // Division by zero gives 0 and remainder by zero, below, gives the left operand. Neither
        // ends the program, and the host is kept from dividing by zero.
        if (vRight == 0) {
            return 0;
        }
        if (lLeftSigned && lRightSigned) {
            // The one quotient that does not fit wraps, as the brick's does.
            if (lSigned(vLeft) == INT32_MIN && lSigned(vRight) == -1) {
                return vLeft;
            }
            return static_cast<std::uint32_t>(lSigned(vLeft) / lSigned(vRight));
        }
        // With one side signed, the other is widened to 64 bits so that the sign survives: -7 / 2u
        // is worked out as -3. In 32 bits C++ would first turn -7 into 4294967289.
        if (lLeftSigned) {
            return static_cast<std::uint32_t>(lSigned(vLeft) / static_cast<std::int64_t>(vRight));
        }
        if (lRightSigned) {
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(vLeft) / lSigned(vRight));
        }
        return vLeft / vRight;
    case kMod:
        if (vRight == 0) {
            return vLeft;
        }
        if (lLeftSigned && lRightSigned) {
            // INT32_MIN % -1 is undefined in C++ because the quotient overflows. A remainder by -1
            // is 0 whatever the left side, so it is answered without dividing.
            if (lSigned(vRight) == -1) {
                return 0;
            }
            return static_cast<std::uint32_t>(lSigned(vLeft) % lSigned(vRight));
        }
        if (lLeftSigned) {
            return static_cast<std::uint32_t>(lSigned(vLeft) % static_cast<std::int64_t>(vRight));
        }
        if (lRightSigned) {
            return static_cast<std::uint32_t>(static_cast<std::int64_t>(vLeft) % lSigned(vRight));
        }
        return vLeft % vRight;
    case kAnd: return vLeft & vRight;
    case kOr: return vLeft | vRight;
    case kXor: return vLeft ^ vRight;
    default: return 0;
    }
}

// Remainder and the bit operations use the truncated whole parts: 7.9 mod 2.5 is 7 % 2 = 1. A
// divisor such as 0.5 truncates to 0, and the left value then comes back with its fraction.
float floatBinop(std::uint8_t vOp, float vLeft, float vRight) {
    const auto lWhole = [](float vValue) { return static_cast<std::int32_t>(vValue); };
    switch (vOp) {
    case kAdd: return vLeft + vRight;
    case kSub: return vLeft - vRight;
    case kMul: return vLeft * vRight;
    case kDiv: return vRight == 0 ? 0 : vLeft / vRight;
    case kMod:
        return lWhole(vRight) == 0 ? vLeft : static_cast<float>(lWhole(vLeft) % lWhole(vRight));
    case kAnd: return static_cast<float>(lWhole(vLeft) & lWhole(vRight));
    case kOr: return static_cast<float>(lWhole(vLeft) | lWhole(vRight));
    case kXor: return static_cast<float>(lWhole(vLeft) ^ lWhole(vRight));
    default: return 0;
    }
}

// A float stored into an integer truncates, as the brick's conversion does; one out of range
// comes out as its low bits of a 64-bit truncation rather than undefined.
std::uint32_t fromFloat(float vValue) {
    // NaN is the one value unequal to itself. The bound lies just under 2^63, past which the cast
    // to 64 bits would be undefined. Within it, -1.7 becomes -1, or 0xFFFFFFFF, and 4294967296.0
    // becomes 0, because its low 32 bits are all zero.
    if (!(vValue == vValue) || std::fabs(vValue) >= 9.2e18f) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(vValue));
}

} // namespace

// Loads the image into zeroed memory and queues the clumps that are ready. lMemory gets its full
// size here, so growing arrays move about inside it rather than reallocating it.
Program::Program(RxeImage vImage, std::uint32_t vTick)
    : lImage(std::move(vImage)), lMemory(kMemorySize, 0), lStartTick(vTick), lTick(vTick) {
    std::copy(lImage.dataspace.begin(), lImage.dataspace.end(), lMemory.begin());
    lVectors = lImage.dopeVectors;
    // Room for arrays made while the program runs, so that the table rarely has to be reallocated.
    // lScratch gets the same room, as compact lists the vectors in use there.
    lVectors.reserve(std::max<std::size_t>(lVectors.size() * 2, 64));
    lScratch.reserve(lVectors.capacity());
    // Array storage begins at the static size rounded up to a multiple of 4, so 10 becomes 12.
    // compact packs the arrays from here on; lTop is the first free byte after what the image
    // brought.
    lDynamicStart = (std::uint32_t{lImage.staticSize} + 3) / 4 * 4;
    lTop = (std::uint32_t{lImage.dataspaceSize} + 3) / 4 * 4;
    lRandom ^= vTick;
    lClumps.resize(lImage.clumps.size());
    for (std::size_t lIndex = 0; lIndex < lClumps.size(); ++lIndex) {
        lClumps[lIndex].pc = lImage.clumps[lIndex].codeStart;
        lClumps[lIndex].fireCount = lImage.clumps[lIndex].fireCount;
        // A count of 0 means that no other clump has to finish first. The rest wait until
        // finishClump has counted them down or a subroutine call starts them.
        if (lClumps[lIndex].fireCount == 0) {
            enqueue(lRunHead, lRunTail, static_cast<std::uint8_t>(lIndex));
        }
    }
}

// ---- Scheduling -----------------------------------------------------------------------------

void Program::enqueue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump) {
    // Queues are linked through the clumps' own next fields, with head and tail held by the
    // caller, so the run, rest and mutex queues share this code. That allows a clump on one queue
    // at a time: the queued flag turns a second enqueue into nothing, so moving a clump takes a
    // dequeue first.
    Clump& lClump = lClumps[vClump];
    if (lClump.queued) {
        return;
    }
    lClump.queued = true;
    lClump.next = kNoClump;
    // A head outside lClumps means an empty queue, so kNoClump and a stray number left in a mutex
    // are treated alike.
    if (vHead >= lClumps.size()) {
        vHead = vClump;
    } else if (vTail < lClumps.size()) {
        lClumps[vTail].next = vClump;
    }
    vTail = vClump;
}

// Unlinks the clump wherever it stands in the queue, not just at the head. When it is not found,
// the queue and the clump's queued flag stay as they were.
bool Program::dequeue(std::uint8_t& vHead, std::uint8_t& vTail, std::uint8_t vClump) {
    std::uint8_t lPrevious = kNoClump;
    std::uint8_t lAt = vHead;
    // Bounded: a queue kept in the dataspace (a mutex's) may have been overwritten.
    for (std::size_t lSteps = 0; lAt < lClumps.size() && lSteps < lClumps.size(); ++lSteps) {
        if (lAt == vClump) {
            const std::uint8_t lNext = lClumps[lAt].next;
            if (lPrevious == kNoClump) {
                vHead = lNext;
            } else {
                lClumps[lPrevious].next = lNext;
            }
            // When the tail goes, the one before it becomes the tail. For the only clump lPrevious
            // is still kNoClump, which leaves the queue empty.
            if (vTail == vClump) {
                vTail = lPrevious;
            }
            lClumps[lAt].next = kNoClump;
            lClumps[lAt].queued = false;
            return true;
        }
        lPrevious = lAt;
        lAt = lClumps[lAt].next;
    }
    return false;
}

// Sends the running clump to the back of the queue; one that is alone stays where it is. The
// dequeue has to come first, or the queued flag would make the enqueue do nothing.
void Program::rotate() {
    const std::uint8_t lHead = lRunHead;
    if (lHead < lClumps.size() && lClumps[lHead].next != kNoClump) {
        dequeue(lRunHead, lRunTail, lHead);
        enqueue(lRunHead, lRunTail, lHead);
    }
}

// Clumps that are due join the back of the run queue in the order in which they went to rest, not
// in the order of their wake times.
void Program::wakeSleepers() {
    std::uint8_t lAt = lRestHead;
    while (lAt < lClumps.size()) {
        // Read before the clump is moved, since dequeue clears next and enqueue links the clump
        // into another list.
        const std::uint8_t lNext = lClumps[lAt].next;
        if (lClumps[lAt].wakeAt <= lTick) {
            dequeue(lRestHead, lRestTail, lAt);
            enqueue(lRunHead, lRunTail, lAt);
        }
        lAt = lNext;
    }
}

// Ends the clump at the head of the run queue and counts down the clumps it names. Normally vBegin
// and vEnd are an inclusive range within this clump's list of dependents, with -1 for both when
// there are none; with vImmediate, vBegin is itself a clump number. runClump rearms the finished
// clump when it sees kClumpDone.
int Program::finishClump(int vBegin, int vEnd, bool vImmediate) {
    const std::uint8_t lClump = lRunHead;
    dequeue(lRunHead, lRunTail, lClump);
    const ClumpRecord& lRecord = lImage.clumps[lClump];
    const auto lFire = [&](std::size_t vTarget) {
        if (vTarget >= lClumps.size()) {
            return false;
        }
        Clump& lDependent = lClumps[vTarget];
        // A clump that waits for two others starts with a count of 2 and is queued when the second
        // one takes it to 0. A count already at 0 is left alone, so the clump is not queued again
        // from here.
        if (lDependent.fireCount > 0 && --lDependent.fireCount == 0) {
            enqueue(lRunHead, lRunTail, static_cast<std::uint8_t>(vTarget));
        }
        return true;
    };
    if (vImmediate) {
        if (!lFire(static_cast<std::size_t>(vBegin))) {
            return kErrInstr;
        }
    } else if (vBegin != -1 || vEnd != -1) {
        // The positions are relative to this clump's own part of the image's dependents list, so
        // they are held against its dependentCount before the loop adds the start.
        if (vBegin < 0 || vEnd >= lRecord.dependentCount) {
            return kErrInstr;
        }
        for (int lEach = vBegin; lEach <= vEnd; ++lEach) {
            lFire(lImage.dependents[lRecord.dependents + static_cast<std::size_t>(lEach)]);
        }
    }
    return kClumpDone;
}

// Runs the program for one tick. The budget is shared, as runClump takes from it by reference:
// with 50 and two busy clumps A and B, A runs 20 instructions, B 20 and A 10. A then goes to the
// back, so the next tick starts with B. Once the program has finished or failed, further calls
// return that state at once.
Program::State Program::runTick(BrickState& vState, std::uint32_t vTick, int vBudget) {
    if (lState != State::Running) {
        return lState;
    }
    lTick = vTick;
    wakeSleepers();
    int lBudget = vBudget;
    for (;;) {
        if (lRunHead >= lClumps.size()) {
            // With a clump asleep the program is still Running and waits for a later tick. With
            // none asleep it is over, even if a clump waits on a mutex, as no clump is left to
            // release it.
            if (lRestHead >= lClumps.size()) {
                lState = State::Finished;
            }
            return lState;
        }
        const int lStatus = runClump(vState, lBudget);
        // Errors are negative, so one int can carry either an error or a scheduling status. The
        // code is kept in lError and the state stays Failed.
        if (lStatus < 0) {
            lError = lStatus;
            lState = State::Failed;
            return lState;
        }
        if (lStatus == kStop) {
            lState = State::Finished;
            return lState;
        }
        // For kSuspend and kClumpDone the instruction has already taken the clump off the head.
        // Rotating then would send back a clump that has not had its turn.
        if (lStatus == kRotate || lStatus == kTimesUp) {
            rotate();
        }
        if (lStatus == kTimesUp) {
            return lState;
        }
    }
}

// Runs the head clump until it ends, gives way, is suspended or uses up the budget. Its number is
// taken at the start because an instruction may change lRunHead. The position is kept in lPc and
// written back when the clump is to be resumed.
int Program::runClump(BrickState& vState, int& vBudget) {
    const std::uint8_t lId = lRunHead;
    Clump& lClump = lClumps[lId];
    const ClumpRecord& lRecord = lImage.clumps[lId];
    std::uint16_t lPc = lClump.pc;
    for (int lLeft = kPriority;;) {
        // Tested ahead of the instruction, so lPc still points to one that has not run, and the
        // clump takes it up there in a later tick.
        if (vBudget <= 0) {
            lClump.pc = lPc;
            return kTimesUp;
        }
        --vBudget;
        ++lExecuted;
        int lDelta = 0;
        const int lStatus = execute(vState, lPc, lDelta);
        if (lStatus == kClumpDone) {
            // Rearmed for another run: the next time it is released it starts at its first
            // instruction, and its full count of firings is needed again.
            lClump.pc = lRecord.codeStart;
            lClump.fireCount = lRecord.fireCount;
            return lStatus;
        }
        if (lStatus < 0 || lStatus == kStop) {
            return lStatus;
        }
        // Offsets count 16-bit words from the start of the instruction. One that leads out of the
        // clump's code fails the program, whether it came from a jump or from running on past the
        // end.
        const int lNext = lPc + lDelta;
        if (lNext < lRecord.codeStart || lNext > lRecord.codeEnd) {
            return kErrInstr;
        }
        lPc = static_cast<std::uint16_t>(lNext);
        // lPc already stands past the instruction, so a clump suspended by an acquire, a call or a
        // wait goes on with the next one instead of repeating it.
        if (lStatus != kGo) {
            lClump.pc = lPc;
            return lStatus;
        }
        if (--lLeft <= 0) {
            lClump.pc = lPc;
            return kRotate;
        }
    }
}

// ---- The dataspace --------------------------------------------------------------------------

std::uint32_t Program::get(std::size_t vId, std::uint32_t vBase) {
    // Widens the value to 32 bits and extends the sign of signed types: a signed byte 0xFE becomes
    // 0xFFFFFFFE, which is -2 when read as signed. memcpy is used because the address need not be
    // aligned for the type. Entries that are no scalars give 0.
    const std::uint8_t* lValue = at(vId, vBase);
    switch (typeOf(vId)) {
    case kUByte: return *lValue;
    case kSByte: return static_cast<std::uint32_t>(static_cast<std::int8_t>(*lValue));
    case kUWord: {
        std::uint16_t lWord;
        std::memcpy(&lWord, lValue, 2);
        return lWord;
    }
    case kSWord: {
        std::int16_t lWord;
        std::memcpy(&lWord, lValue, 2);
        return static_cast<std::uint32_t>(lWord);
    }
    case kULong:
    case kSLong: {
        std::uint32_t lLong;
        std::memcpy(&lLong, lValue, 4);
        return lLong;
    }
    case kFloat: {
        float lFloat;
        std::memcpy(&lFloat, lValue, 4);
        return fromFloat(lFloat);
    }
    default: return 0;
    }
}

// A signed value goes through int32_t on its way, or -1, which get returns as 0xFFFFFFFF, would
// come out as 4294967296.0.
float Program::getFloat(std::size_t vId, std::uint32_t vBase) {
    const std::uint8_t lType = typeOf(vId);
    if (lType == kFloat) {
        float lFloat;
        std::memcpy(&lFloat, at(vId, vBase), 4);
        return lFloat;
    }
    const std::uint32_t lValue = get(vId, vBase);
    return isSigned(lType) ? static_cast<float>(static_cast<std::int32_t>(lValue))
                           : static_cast<float>(lValue);
}

// Keeps the low bits that fit, so 300 goes into a byte as 44. A float destination takes the word
// as a signed number; move and the poly operations use setFloat when a float is involved, which
// keeps fractions as well.
void Program::set(std::size_t vId, std::uint32_t vValue, std::uint32_t vBase) {
    std::uint8_t* lValue = at(vId, vBase);
    switch (typeOf(vId)) {
    case kUByte:
    case kSByte: *lValue = static_cast<std::uint8_t>(vValue); break;
    case kUWord:
    case kSWord: {
        const std::uint16_t lWord = static_cast<std::uint16_t>(vValue);
        std::memcpy(lValue, &lWord, 2);
        break;
    }
    case kULong:
    case kSLong: std::memcpy(lValue, &vValue, 4); break;
    case kFloat: {
        const float lFloat = static_cast<float>(static_cast<std::int32_t>(vValue));
        std::memcpy(lValue, &lFloat, 4);
        break;
    }
    default: break;
    }
}

// The counterpart of set for a float: an integer destination gets the value truncated by fromFloat
// and then cut to its width.
void Program::setFloat(std::size_t vId, float vValue, std::uint32_t vBase) {
    if (typeOf(vId) == kFloat) {
        std::memcpy(at(vId, vBase), &vValue, 4);
    } else {
        set(vId, fromFloat(vValue), vBase);
    }
}

// An array entry holds the 16-bit number of its dope vector. 0 stands for no array and is returned
// for an entry of another type, for a number past the table and for a vector that is not in use,
// so one test tells a caller whether the array can be used.
std::uint16_t Program::vectorOf(std::size_t vId, std::uint32_t vBase) {
    if (typeOf(vId) != kArray) {
        return 0;
    }
    std::uint16_t lIndex;
    std::memcpy(&lIndex, at(vId, vBase), 2);
    return lIndex > 0 && lIndex < lVectors.size() && lVectors[lIndex].used ? lIndex : 0;
}

// Packs the arrays in use together from lDynamicStart and wins back the space of freed and
// outgrown ones. The vectors keep their numbers and only their offsets change, which is why
// callers hold on to numbers, not addresses, while something may grow.
void Program::compact() {
    lScratch.clear();
    for (std::size_t lIndex = 1; lIndex < lVectors.size(); ++lIndex) {
        if (lVectors[lIndex].used) {
            lScratch.push_back(static_cast<std::uint16_t>(lIndex));
        }
    }
    // Lowest offset first: blocks slide down, and moving a higher one early could overwrite a
    // lower one that is still waiting. A block may overlap its own old place, hence memmove.
    std::sort(lScratch.begin(), lScratch.end(), [this](std::uint16_t vLeft, std::uint16_t vRight) {
        return lVectors[vLeft].offset < lVectors[vRight].offset;
    });
    std::uint32_t lAt = lDynamicStart;
    for (std::uint16_t lIndex : lScratch) {
        DopeVector& lVector = lVectors[lIndex];
        const std::uint32_t lBytes = std::uint32_t{lVector.elementSize} * lVector.count;
        std::memmove(lMemory.data() + lAt, lMemory.data() + lVector.offset, lBytes);
        lVector.offset = lAt;
        // Room to grow is dropped as well: an array with 5 bytes in use keeps a capacity of 8.
        lVector.capacity = (lBytes + 3) / 4 * 4;
        lAt += lVector.capacity;
    }
    lTop = lAt;
}

// Changes the element count of a single vector and moves its storage if it outgrows the capacity.
// Arrays within the elements are not looked at; resize does that around this call. The count is
// kept in 16 bits, so one above 0xFFFF is refused. The reference held here stays valid over
// compact, which changes the vectors in place.
int Program::resizeVector(std::uint16_t vVector, std::uint32_t vCount) {
    if (vCount > 0xFFFF) {
        return kErrMemory;
    }
    DopeVector& lVector = lVectors[vVector];
    const std::uint32_t lBytes = std::uint32_t{lVector.elementSize} * vCount;
    const std::uint32_t lOldBytes = std::uint32_t{lVector.elementSize} * lVector.count;
    if (lBytes > lVector.capacity) {
        // Room to grow into, so that strings built up piece by piece rarely move.
        std::uint32_t lCapacity = (std::max({lBytes, lVector.capacity * 2, 16u}) + 3) / 4 * 4;
        // Going from a capacity of 16 to 20 bytes asks for 32. If that would pass the end of the
        // pool, the arrays are packed and only the bytes needed are asked for. If these do not fit
        // either, the call fails with the array's count unchanged.
        if (lTop + lCapacity > kPoolEnd) {
            compact();
            lCapacity = (lBytes + 3) / 4 * 4;
            if (lTop + lCapacity > kPoolEnd) {
                return kErrMemory;
            }
        }
        // The offset is read after any packing, so it is the current one. The old block stays
        // behind as a gap until compact next closes it.
        std::memmove(lMemory.data() + lTop, lMemory.data() + lVector.offset, lOldBytes);
        lVector.offset = lTop;
        lVector.capacity = lCapacity;
        lTop += lCapacity;
    }
    // New elements start as zero. This also covers an array that shrank and grows again within its
    // capacity, where its old bytes would otherwise show up once more.
    if (lBytes > lOldBytes) {
        std::memset(lMemory.data() + lVector.offset + lOldBytes, 0, lBytes - lOldBytes);
    }
    lVector.count = static_cast<std::uint16_t>(vCount);
    return kNoError;
}

// Takes a free vector before adding one to the table, and starts at 1 because 0 means no array.
// The vector owns no storage yet; resizeVector finds some when the first elements come. Adding to
// lVectors may reallocate it, so no reference into it may be held across this call.
int Program::newVector(std::uint16_t vElementSize, std::uint16_t& vVector) {
    for (std::size_t lIndex = 1; lIndex < lVectors.size(); ++lIndex) {
        if (!lVectors[lIndex].used) {
            vVector = static_cast<std::uint16_t>(lIndex);
            lVectors[lIndex] = DopeVector{lTop, vElementSize, 0, 0, true};
            return kNoError;
        }
    }
    if (lVectors.size() >= 0xFFFF) {
        return kErrMemory;
    }
    vVector = static_cast<std::uint16_t>(lVectors.size());
    lVectors.push_back(DopeVector{lTop, vElementSize, 0, 0, true});
    return kNoError;
}

// Gives the arrays within a new element vectors of their own. Scalars need nothing, as their bytes
// are already zero. Without this an array in the element would hold the number 0, and using it
// would fail with kErrBadPointer. Each one starts empty, so its own elements are set up when it is
// resized in turn.
int Program::initElement(std::size_t vType, std::uint32_t vBase, int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vType)) {
        return kErrInstr;
    }
    if (typeOf(vType) == kArray) {
        std::uint16_t lVector = 0;
        // The type of an array's elements is the entry that follows the array's own; its stored
        // size becomes the element size of the vector.
        const int lStatus = newVector(storedSize(lImage.toc, vType + 1), lVector);
        if (lStatus == kNoError) {
            std::memcpy(at(vType, vBase), &lVector, 2);
        }
        return lStatus;
    }
    if (typeOf(vType) == kCluster) {
        // For a cluster, offset holds the number of members and not an address. Members are
        // reached with nextEntry rather than by adding 1, since a member that is an array or a
        // cluster takes several entries.
        std::size_t lMember = vType + 1;
        for (std::size_t lEach = 0; lEach < lImage.toc[vType].offset; ++lEach) {
            const int lStatus = initElement(lMember, vBase, vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
            lMember = nextEntry(lImage.toc, lMember);
        }
    }
    return kNoError;
}

// Lets go of the vectors in an element, the inner ones first, since the outer one is needed to
// find them. Only the used flag is cleared: newVector can then hand the number out again, and
// compact passes over the storage.
void Program::freeElement(std::size_t vType, std::uint32_t vBase, int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vType)) {
        return;
    }
    if (typeOf(vType) == kArray) {
        const std::uint16_t lVector = vectorOf(vType, vBase);
        if (lVector != 0) {
            for (std::uint32_t lEach = 0; lEach < lVectors[lVector].count; ++lEach) {
                freeElement(vType + 1, elementAt(lVector, lEach), vDepth + 1);
            }
            lVectors[lVector].used = false;
        }
    } else if (typeOf(vType) == kCluster) {
        std::size_t lMember = vType + 1;
        for (std::size_t lEach = 0; lEach < lImage.toc[vType].offset; ++lEach) {
            freeElement(lMember, vBase, vDepth + 1);
            lMember = nextEntry(lImage.toc, lMember);
        }
    }
}

// Resizes an array and keeps the arrays within its elements in step. Elements that go are freed
// before the count drops, while they still belong to the array. New ones are set up after it has
// risen and their bytes are zero: going from 2 to 4 sets up elements 2 and 3. With scalar elements
// neither loop is needed.
int Program::resize(std::size_t vArray, std::uint32_t vBase, std::uint32_t vCount) {
    const std::uint16_t lVector = vectorOf(vArray, vBase);
    if (lVector == 0) {
        return kErrBadPointer;
    }
    const std::size_t lElement = vArray + 1;
    const bool lNested = isEntry(lElement) && !isScalar(typeOf(lElement));
    const std::uint32_t lOld = lVectors[lVector].count;
    if (lNested) {
        for (std::uint32_t lEach = vCount; lEach < lOld; ++lEach) {
            freeElement(lElement, elementAt(lVector, lEach), 0);
        }
    }
    const int lStatus = resizeVector(lVector, vCount);
    if (lStatus != kNoError || !lNested) {
        return lStatus;
    }
    for (std::uint32_t lEach = lOld; lEach < vCount; ++lEach) {
        const int lInit = initElement(lElement, elementAt(lVector, lEach), 0);
        if (lInit != kNoError) {
            return lInit;
        }
    }
    return kNoError;
}

// Copies a value into another entry, converting scalars to the destination's type and walking
// arrays and clusters on both sides together. Variables are passed with a base of 0 and array
// elements with the element's address, so one function serves both. Pairs of types that fit none
// of the cases fail with kErrArg.
int Program::move(std::size_t vTo, std::uint32_t vToBase, std::size_t vFrom,
                  std::uint32_t vFromBase, int vDepth) {
    if (!isEntry(vTo) || !isEntry(vFrom) || vDepth > kMaxDepth) {
        return kErrInstr;
    }
    const std::uint8_t lTo = typeOf(vTo);
    const std::uint8_t lFrom = typeOf(vFrom);
    if (isScalar(lTo) && isScalar(lFrom)) {
        // Two integers are copied as 32-bit words rather than by way of a float, which holds whole
        // numbers exactly only up to 2^24 and would round larger ones.
        if (lTo == kFloat || lFrom == kFloat) {
            setFloat(vTo, getFloat(vFrom, vFromBase), vToBase);
        } else {
            set(vTo, get(vFrom, vFromBase), vToBase);
        }
        return kNoError;
    }
    // The firmware writes a scalar into an array as into a scalar of the array's type, which
    // changes nothing: storing a number into an array of arrays is ignored.
    if (lTo == kArray && isScalar(lFrom)) {
        return kNoError;
    }
    if (lTo == kArray && lFrom == kArray) {
        if (vectorOf(vFrom, vFromBase) == 0) {
            return kErrBadPointer;
        }
        // Tested once the source is known to be a usable array, so moving a broken one onto itself
        // still fails.
        if (vTo == vFrom && vToBase == vFromBase) {
            return kNoError;
        }
        const std::uint32_t lCount = lVectors[vectorOf(vFrom, vFromBase)].count;
        const int lStatus = resize(vTo, vToBase, lCount);
        if (lStatus != kNoError) {
            return lStatus;
        }
        // Looked up again: growing the destination may have moved every array.
        const std::uint16_t lToVector = vectorOf(vTo, vToBase);
        const std::uint16_t lFromVector = vectorOf(vFrom, vFromBase);
        // With the same scalar type on both sides the bytes can go over in one piece. Other
        // elements are moved one at a time below, so that they are converted or get arrays of
        // their own.
        if (isEntry(vTo + 1) && isEntry(vFrom + 1) && typeOf(vTo + 1) == typeOf(vFrom + 1) &&
            isScalar(typeOf(vTo + 1))) {
            std::memmove(lMemory.data() + lVectors[lToVector].offset,
                         lMemory.data() + lVectors[lFromVector].offset,
                         std::uint32_t{lVectors[lToVector].elementSize} * lCount);
            return kNoError;
        }
        // Both addresses are worked out again in each round, because moving a nested array can
        // resize it and shift the pool.
        for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
            const int lElement = move(vTo + 1, elementAt(vectorOf(vTo, vToBase), lEach), vFrom + 1,
                                      elementAt(vectorOf(vFrom, vFromBase), lEach), vDepth + 1);
            if (lElement != kNoError) {
                return lElement;
            }
        }
        return kNoError;
    }
    if (lTo == kCluster && lFrom == kCluster) {
        // Of two clusters with different member counts, only as many members are copied as both
        // have; the rest of a longer destination keeps its values.
        const std::size_t lCount = std::min(lImage.toc[vTo].offset, lImage.toc[vFrom].offset);
        std::size_t lToMember = vTo + 1;
        std::size_t lFromMember = vFrom + 1;
        for (std::size_t lEach = 0; lEach < lCount; ++lEach) {
            const int lStatus = move(lToMember, vToBase, lFromMember, vFromBase, vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
            lToMember = nextEntry(lImage.toc, lToMember);
            lFromMember = nextEntry(lImage.toc, lFromMember);
        }
        return kNoError;
    }
    return kErrArg;
}

// Writes vResult only on success, so a caller has to give it a value first. Two integers are
// compared as integers, while a float on either side has both read as floats. Arrays whose
// elements are not scalars cannot be compared.
int Program::compare(std::uint8_t vCode, std::size_t vLeft, std::size_t vRight, bool& vResult) {
    const std::uint8_t lLeft = typeOf(vLeft);
    const std::uint8_t lRight = typeOf(vRight);
    if (isInteger(lLeft) && isInteger(lRight)) {
        vResult = compareIntegers(vCode, get(vLeft), get(vRight), lLeft, lRight);
        return kNoError;
    }
    if (isScalar(lLeft) && isScalar(lRight)) {
        vResult = compareWith(vCode, getFloat(vLeft), getFloat(vRight));
        return kNoError;
    }
    if (lLeft != kArray || lRight != kArray || !isEntry(vLeft + 1) || !isEntry(vRight + 1) ||
        !isScalar(typeOf(vLeft + 1)) || !isScalar(typeOf(vRight + 1))) {
        return kErrInstr;
    }
    // Arrays of numbers (strings among them) compare element by element; the first that
    // differs decides, and a shorter array that matches as far as it goes is the smaller.
    const std::uint16_t lLeftVector = vectorOf(vLeft);
    const std::uint16_t lRightVector = vectorOf(vRight);
    if (lLeftVector == 0 || lRightVector == 0) {
        return kErrBadPointer;
    }
    const std::uint32_t lLeftCount = lVectors[lLeftVector].count;
    const std::uint32_t lRightCount = lVectors[lRightVector].count;
    // {1, 2, 9} against {1, 3} is decided at the second element and is the smaller. {1, 2} against
    // {1, 2, 3} shows no difference here, so the counts decide, 2 against 3.
    for (std::uint32_t lEach = 0; lEach < std::min(lLeftCount, lRightCount); ++lEach) {
        const float lA = getFloat(vLeft + 1, elementAt(lLeftVector, lEach));
        const float lB = getFloat(vRight + 1, elementAt(lRightVector, lEach));
        if (lA != lB) {
            vResult = compareWith(vCode, lA, lB);
            return kNoError;
        }
    }
    vResult = compareWith(vCode, lLeftCount, lRightCount);
    return kNoError;
}

// Applies a binary operation along the shape of the destination, down to its scalars. A scalar
// source beside an array or a cluster is used again for each element or member, so {1, 2, 3} + 10
// gives {11, 12, 13}.
int Program::polyBinop(std::uint8_t vOp, std::size_t vTo, std::uint32_t vToBase, std::size_t vLeft,
                       std::uint32_t vLeftBase, std::size_t vRight, std::uint32_t vRightBase,
                       int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vTo) || !isEntry(vLeft) || !isEntry(vRight)) {
        return kErrInstr;
    }
    const std::uint8_t lTo = typeOf(vTo);
    const std::uint8_t lLeft = typeOf(vLeft);
    const std::uint8_t lRight = typeOf(vRight);
    if (isScalar(lLeft) && isScalar(lRight)) {
        if (!isScalar(lTo)) {
            return kErrArg;
        }
        // A float in the destination alone is enough to calculate in floats: the integers 7 / 2
        // give 3.5 in a float and 3 in an integer.
        if (lTo == kFloat || lLeft == kFloat || lRight == kFloat) {
            setFloat(vTo, floatBinop(vOp, getFloat(vLeft, vLeftBase), getFloat(vRight, vRightBase)),
                     vToBase);
        } else {
            set(vTo,
                integerBinop(vOp, get(vLeft, vLeftBase), get(vRight, vRightBase), lLeft, lRight),
                vToBase);
        }
        return kNoError;
    }
    if (lTo == kArray) {
        // The length of the result comes from the sources, so at least one of them has to be an
        // array.
        if (lLeft != kArray && lRight != kArray) {
            return kErrArg;
        }
        const std::uint16_t lLeftVector = lLeft == kArray ? vectorOf(vLeft, vLeftBase) : 0;
        const std::uint16_t lRightVector = lRight == kArray ? vectorOf(vRight, vRightBase) : 0;
        if ((lLeft == kArray && lLeftVector == 0) || (lRight == kArray && lRightVector == 0)) {
            return kErrBadPointer;
        }
        // Starts from the largest count an array can have, so that a scalar side sets no limit.
        // The shorter of two arrays decides: lengths 5 and 3 give 3 elements.
        std::uint32_t lCount = 0xFFFF;
        lCount = lLeftVector != 0 ? std::min<std::uint32_t>(lCount, lVectors[lLeftVector].count)
                                  : lCount;
        lCount = lRightVector != 0 ? std::min<std::uint32_t>(lCount, lVectors[lRightVector].count)
                                   : lCount;
        // Has to follow the reading of the counts, since the destination may be one of the sources
        // and this changes its length.
        const int lSized = resize(vTo, vToBase, lCount);
        if (lSized != kNoError) {
            return lSized;
        }
        for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
            // Looked up for every element: a nested result may move every array.
            const auto lElement = [&](std::size_t vId, std::uint32_t vBase, std::size_t& vElement,
                                      std::uint32_t& vElementBase) {
                vElement = typeOf(vId) == kArray ? vId + 1 : vId;
                vElementBase =
                    typeOf(vId) == kArray ? elementAt(vectorOf(vId, vBase), lEach) : vBase;
            };
            std::size_t lA = 0, lB = 0, lC = 0;
            std::uint32_t lABase = 0, lBBase = 0, lCBase = 0;
            lElement(vTo, vToBase, lC, lCBase);
            lElement(vLeft, vLeftBase, lA, lABase);
            lElement(vRight, vRightBase, lB, lBBase);
            const int lStatus = polyBinop(vOp, lC, lCBase, lA, lABase, lB, lBBase, vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
        }
        return kNoError;
    }
    if (lTo != kCluster) {
        return kErrArg;
    }
    // Member by member; a source that is no cluster is taken for every member.
    std::size_t lToMember = vTo + 1;
    std::size_t lLeftMember = lLeft == kCluster ? vLeft + 1 : vLeft;
    std::size_t lRightMember = lRight == kCluster ? vRight + 1 : vRight;
    // The destination's member count drives the loop, and all three walks advance together; a
    // scalar source stays where it is.
    for (std::size_t lEach = 0; lEach < lImage.toc[vTo].offset; ++lEach) {
        const int lStatus = polyBinop(vOp, lToMember, vToBase, lLeftMember, vLeftBase, lRightMember,
                                      vRightBase, vDepth + 1);
        if (lStatus != kNoError) {
            return lStatus;
        }
        lToMember = nextEntry(lImage.toc, lToMember);
        lLeftMember = lLeft == kCluster ? nextEntry(lImage.toc, lLeftMember) : lLeftMember;
        lRightMember = lRight == kCluster ? nextEntry(lImage.toc, lRightMember) : lRightMember;
    }
    return kNoError;
}

// The unary counterpart of polyBinop. Source and destination must be of the same kind at each
// level, as a scalar is not spread over an array here. vCc matters for kTst alone, which compares
// the value with 0 and stores 1 or 0.
int Program::polyUnop(std::uint8_t vOp, std::uint8_t vCc, std::size_t vTo, std::uint32_t vToBase,
                      std::size_t vFrom, std::uint32_t vFromBase, int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vTo) || !isEntry(vFrom)) {
        return kErrInstr;
    }
    const std::uint8_t lTo = typeOf(vTo);
    const std::uint8_t lFrom = typeOf(vFrom);
    if (isScalar(lTo) && isScalar(lFrom)) {
        if (lTo == kFloat || lFrom == kFloat) {
            const float lValue = getFloat(vFrom, vFromBase);
            float lResult = 0;
            switch (vOp) {
            case kNeg: lResult = -lValue; break;
            case kNot: lResult = lValue == 0 ? 1.0f : 0.0f; break;
            case kTst: lResult = compareWith(vCc, lValue, 0.0f) ? 1.0f : 0.0f; break;
            case kAbs: lResult = std::fabs(lValue); break;
            // executeLong sends five operations here, and the four others have cases of their own,
            // so this is kSqrt.
            default: lResult = std::sqrt(lValue); break;
            }
            setFloat(vTo, lResult, vToBase);
            return kNoError;
        }
        const std::uint32_t lValue = get(vFrom, vFromBase);
        std::uint32_t lResult = 0; // the brick has no square root of an integer
        switch (vOp) {
        // Unsigned subtraction wraps, so this is defined for INT32_MIN too, where negating a
        // signed value would not be.
        case kNeg: lResult = 0u - lValue; break;
        case kNot: lResult = lValue == 0 ? 1 : 0; break;
        case kTst: lResult = compareIntegers(vCc, lValue, 0, lFrom, lFrom); break;
        case kAbs: {
            const std::int32_t lSigned = static_cast<std::int32_t>(lValue);
            lResult = lSigned < 0 ? 0u - lValue : lValue;
            break;
        }
        default: break;
        }
        set(vTo, lResult, vToBase);
        return kNoError;
    }
    if (lTo == kArray && lFrom == kArray) {
        const std::uint16_t lSource = vectorOf(vFrom, vFromBase);
        if (lSource == 0) {
            return kErrBadPointer;
        }
        const std::uint32_t lCount = lVectors[lSource].count;
        // The source's count was read before this, and its address is looked up after it, as the
        // resize may move the pool.
        const int lSized = resize(vTo, vToBase, lCount);
        if (lSized != kNoError) {
            return lSized;
        }
        for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
            // Looked up for every element: a nested result may move every array.
            const int lStatus =
                polyUnop(vOp, vCc, vTo + 1, elementAt(vectorOf(vTo, vToBase), lEach), vFrom + 1,
                         elementAt(vectorOf(vFrom, vFromBase), lEach), vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
        }
        return kNoError;
    }
    if (lTo != kCluster || lFrom != kCluster) {
        return kErrArg;
    }
    std::size_t lToMember = vTo + 1;
    std::size_t lFromMember = vFrom + 1;
    const std::size_t lCount = std::min(lImage.toc[vTo].offset, lImage.toc[vFrom].offset);
    for (std::size_t lEach = 0; lEach < lCount; ++lEach) {
        const int lStatus =
            polyUnop(vOp, vCc, lToMember, vToBase, lFromMember, vFromBase, vDepth + 1);
        if (lStatus != kNoError) {
            return lStatus;
        }
        lToMember = nextEntry(lImage.toc, lToMember);
        lFromMember = nextEntry(lImage.toc, lFromMember);
    }
    return kNoError;
}

// Adds up the bytes that flatten copies for the same value. kFlatten sizes its string by this, so
// the two walks have to stay alike. A cluster of an unsigned word and an array of three bytes
// takes 2 + 3 = 5, as the length of an array is not stored.
std::uint32_t Program::flatSize(std::size_t vId, std::uint32_t vBase, int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vId)) {
        return 0;
    }
    const std::uint8_t lType = typeOf(vId);
    if (lType == kArray) {
        const std::uint16_t lVector = vectorOf(vId, vBase);
        if (lVector == 0) {
            return 0;
        }
        if (isEntry(vId + 1) && isScalar(typeOf(vId + 1))) {
            return std::uint32_t{lVectors[lVector].elementSize} * lVectors[lVector].count;
        }
        std::uint32_t lSize = 0;
        for (std::uint32_t lEach = 0; lEach < lVectors[lVector].count; ++lEach) {
            lSize += flatSize(vId + 1, elementAt(lVector, lEach), vDepth + 1);
        }
        return lSize;
    }
    if (lType == kCluster) {
        std::uint32_t lSize = 0;
        std::size_t lMember = vId + 1;
        for (std::size_t lEach = 0; lEach < lImage.toc[vId].offset; ++lEach) {
            lSize += flatSize(lMember, vBase, vDepth + 1);
            lMember = nextEntry(lImage.toc, lMember);
        }
        return lSize;
    }
    return storedSize(lImage.toc, vId);
}

// Copies the value's bytes to the flat stream at `vAt` (in the pool), or with `vInto` from it.
void Program::flatten(std::size_t vId, std::uint32_t vBase, std::uint32_t& vAt, bool vInto,
                      int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vId)) {
        return;
    }
    // vAt is shared by the whole recursion and advances by the bytes copied, so the parts follow
    // one another without gaps. In both directions the lengths of arrays come from the value
    // itself, so with vInto it must have its final shape beforehand.
    const auto lCopy = [&](std::uint32_t vValue, std::uint32_t vBytes) {
        std::uint8_t* lFlat = lMemory.data() + vAt;
        std::uint8_t* lValue = lMemory.data() + vValue;
        std::memmove(vInto ? lValue : lFlat, vInto ? lFlat : lValue, vBytes);
        vAt += vBytes;
    };
    const std::uint8_t lType = typeOf(vId);
    if (lType == kArray) {
        const std::uint16_t lVector = vectorOf(vId, vBase);
        // Copies nothing, just as flatSize counts nothing for such an array.
        if (lVector == 0) {
            return;
        }
        if (isEntry(vId + 1) && isScalar(typeOf(vId + 1))) {
            lCopy(lVectors[lVector].offset,
                  std::uint32_t{lVectors[lVector].elementSize} * lVectors[lVector].count);
            return;
        }
        for (std::uint32_t lEach = 0; lEach < lVectors[lVector].count; ++lEach) {
            flatten(vId + 1, elementAt(lVector, lEach), vAt, vInto, vDepth + 1);
        }
    } else if (lType == kCluster) {
        std::size_t lMember = vId + 1;
        for (std::size_t lEach = 0; lEach < lImage.toc[vId].offset; ++lEach) {
            flatten(lMember, vBase, vAt, vInto, vDepth + 1);
            lMember = nextEntry(lImage.toc, lMember);
        }
    } else {
        lCopy(lImage.toc[vId].offset + vBase, storedSize(lImage.toc, vId));
    }
}

// Stores the text and a closing NUL, so the array gets vLength + 1 elements. vText has to lie
// outside lMemory, because the resize may move the arrays there before the text is copied.
int Program::setString(std::size_t vId, const char* vText, std::size_t vLength) {
    const int lStatus = resize(vId, 0, static_cast<std::uint32_t>(vLength + 1));
    if (lStatus != kNoError) {
        return lStatus;
    }
    std::uint8_t* lBytes = lMemory.data() + lVectors[vectorOf(vId)].offset;
    std::memcpy(lBytes, vText, vLength);
    lBytes[vLength] = 0;
    return kNoError;
}

// The pointer leads straight into lMemory, so it is good only until the next resize. Writing the
// closing 0 changes the array itself when its last byte was something else.
const char* Program::cString(std::size_t vId) {
    const std::uint16_t lVector = vectorOf(vId);
    const std::uint32_t lBytes =
        lVector == 0 ? 0 : lVectors[lVector].count * std::uint32_t{lVectors[lVector].elementSize};
    if (lBytes == 0) {
        return "";
    }
    // The string ends at its NUL, or at the array's end at the latest.
    const DopeVector& lString = lVectors[lVector];
    lMemory[lString.offset + lBytes - 1] = 0;
    return reinterpret_cast<const char*>(lMemory.data() + lString.offset);
}

// Gives nothing for an entry that is no scalar. The const_cast is needed because get and getFloat
// are not const, though they only read here. A double holds 32-bit integers exactly.
std::optional<double> Program::number(std::size_t vId) const {
    if (!isEntry(vId) || !isScalar(typeOf(vId))) {
        return std::nullopt;
    }
    auto& lSelf = const_cast<Program&>(*this);
    const std::uint8_t lType = typeOf(vId);
    if (lType == kFloat) {
        return lSelf.getFloat(vId);
    }
    const std::uint32_t lValue = lSelf.get(vId);
    return isSigned(lType) ? static_cast<double>(static_cast<std::int32_t>(lValue))
                           : static_cast<double>(lValue);
}

// Stops at the first NUL or at the end of the array. Unlike cString it writes no NUL of its own,
// so looking at a string leaves the program's memory as it was.
std::optional<std::string> Program::text(std::size_t vId) const {
    if (!isEntry(vId) || typeOf(vId) != kArray) {
        return std::nullopt;
    }
    auto& lSelf = const_cast<Program&>(*this);
    const std::uint16_t lVector = lSelf.vectorOf(vId);
    if (lVector == 0) {
        return std::nullopt;
    }
    const DopeVector& lString = lVectors[lVector];
    const char* lBytes = reinterpret_cast<const char*>(lMemory.data() + lString.offset);
    const std::size_t lSize = std::uint32_t{lString.elementSize} * lString.count;
    return std::string(lBytes, strnlen(lBytes, lSize));
}

// ---- Instructions ---------------------------------------------------------------------------

int Program::execute(BrickState& vState, std::uint16_t vPc, int& vDelta) {
    // Brings the instruction at word vPc into the long form that executeLong takes, and checks its
    // size on the way. vDelta comes back as the number of words to move on by.
    const std::uint16_t* lCode = lImage.code.data() + vPc;
    const std::size_t lLeft = lImage.code.size() - vPc;
    const std::uint16_t lWord = lCode[0];
    if (lWord & 0x0800) {
        // The short forms: an argument in the instruction word, relative to the next word.
        const int lShort = static_cast<int>(lWord & 0xFF) - ((lWord & 0x80) != 0 ? 0x100 : 0);
        // Three bits choose the operation: 0 is a move, 1 an acquire, 2 a release and 3 a
        // subroutine call; the others fail. The low byte is signed, so 0xFE stands for -2.
        const int lOp = (lWord >> 8) & 0x07;
        if (lOp == 1 || lOp == 2) {
            // Acquire and release take a single word, whose low byte is itself the entry number.
            // The step that executeLong reports belongs to the two-word form and is dropped.
            vDelta = 1;
            const std::uint16_t lLong[2] = {
                static_cast<std::uint16_t>(0x4000 | (lOp == 1 ? kAcquire : kRelease)),
                static_cast<std::uint16_t>(lShort)};
            int lIgnored = 0;
            return executeLong(vState, lLong, 4, lIgnored);
        }
        if (lLeft < 2 || (lOp != 0 && lOp != 3)) {
            return kErrInstr;
        }
        // With an offset of -2 and a second word of 10, a move goes from entry 10 to entry 8. For
        // a call the sum is the clump to start, and the second word names the entry that takes the
        // caller's number.
        const std::uint16_t lArg1 = static_cast<std::uint16_t>(lShort + lCode[1]);
        const std::uint16_t lLong[3] = {
            static_cast<std::uint16_t>(0x6000 | (lOp == 0 ? kMov : kSubCall)), lArg1, lCode[1]};
        const int lStatus = executeLong(vState, lLong, 6, vDelta);
        // The rebuilt instruction has three words but the one in the code has two, so without this
        // the next word would be skipped.
        if (vDelta == 3) {
            vDelta = 2;
        }
        return lStatus;
    }
    // The size is in bytes and counts the instruction word too. It has to be even and end within
    // the code, so that executeLong can read as many arguments as the size promises.
    int lSize = lWord >> 12;
    if (lSize == kVariableSize) {
        if (lLeft < 2) {
            return kErrInstr;
        }
        lSize = lCode[1];
    }
    if (lSize < 2 || lSize % 2 != 0 || static_cast<std::size_t>(lSize / 2) > lLeft) {
        return kErrInstr;
    }
    return executeLong(vState, lCode, lSize, vDelta);
}

// Carries out one instruction in the long form. vSize is in bytes, so 8 means an instruction word
// and three arguments; each case checks it before reading arguments by their position. The result
// is a negative error, a status for the scheduler or the sign to go on.
int Program::executeLong(BrickState& vState, const std::uint16_t* vCode, int vSize, int& vDelta) {
    const std::uint8_t lOp = vCode[0] & 0xFF;
    const std::uint8_t lCc = (vCode[0] >> 8) & 0x07;
    const int lArgs = vSize / 2 - 1;
    // The step to the next instruction, in words. Jumps and branches that are taken replace it
    // with their own offset.
    vDelta = vSize / 2;
    // Every argument that names an entry is checked once here; an unwired one is 0xFFFF.
    const auto lEntry = [&](int vIndex) { return isEntry(vCode[vIndex]); };
    const auto lScalars = [&](int vFirst, int vLast) {
        for (int lIndex = vFirst; lIndex <= vLast; ++lIndex) {
            if (!lEntry(lIndex) || !isScalar(typeOf(vCode[lIndex]))) {
                return false;
            }
        }
        return true;
    };
    switch (lOp) {
    case kAdd:
    case kSub:
    case kMul:
    case kDiv:
    case kMod:
    case kAnd:
    case kOr:
    case kXor: {
        if (vSize != 8 || !lEntry(1) || !lEntry(2) || !lEntry(3)) {
            return kErrInstr;
        }
        // Plain numbers are handled right here without the recursive walk; arrays and clusters go
        // to polyBinop.
        if (!lScalars(1, 3)) {
            return polyBinop(lOp, vCode[1], 0, vCode[2], 0, vCode[3], 0);
        }
        const std::uint16_t lTo = vCode[1], lLeft = vCode[2], lRight = vCode[3];
        if (typeOf(lTo) == kFloat || typeOf(lLeft) == kFloat || typeOf(lRight) == kFloat) {
            setFloat(lTo, floatBinop(lOp, getFloat(lLeft), getFloat(lRight)));
        } else {
            set(lTo, integerBinop(lOp, get(lLeft), get(lRight), typeOf(lLeft), typeOf(lRight)));
        }
        return kGo;
    }
    case kNeg:
    case kNot:
    case kTst:
    case kAbs:
    case kSqrt: {
        if (vSize != 6 || !lEntry(1) || !lEntry(2)) {
            return kErrInstr;
        }
        const int lStatus = polyUnop(lOp, lCc, vCode[1], 0, vCode[2], 0);
        return lStatus == kNoError ? kGo : lStatus;
    }
    case kCmp: {
        if (vSize != 8 || !lEntry(1) || !lEntry(2) || !lEntry(3) || !isScalar(typeOf(vCode[1]))) {
            return kErrInstr;
        }
        // The answer is a single 1 or 0 even for two arrays, and the destination is left alone
        // when they cannot be compared.
        bool lResult = false;
        const int lStatus = compare(lCc, vCode[2], vCode[3], lResult);
        if (lStatus == kNoError) {
            set(vCode[1], lResult ? 1 : 0);
        }
        return lStatus;
    }
    case kIndex: {
        if (vSize != 8 || !lEntry(1) || !lEntry(2) || (vCode[3] != kNoEntry && !lScalars(3, 3))) {
            return kErrInstr;
        }
        const std::uint32_t lIndex = vCode[3] == kNoEntry ? 0 : get(vCode[3]);
        const std::uint16_t lVector = vectorOf(vCode[2]);
        if (lVector == 0) {
            return kErrBadPointer;
        }
        // Reading past the end fails the program, and so does index 0 of an empty array. kReplace
        // below is more lenient.
        if (lIndex >= lVectors[lVector].count) {
            return kErrArg;
        }
        return move(vCode[1], 0, vCode[2] + 1u, elementAt(lVector, lIndex));
    }
    case kReplace: {
        if (vSize != 10 || !lEntry(1) || !lEntry(2) || !lEntry(4) ||
            (vCode[3] != kNoEntry && !lScalars(3, 3))) {
            return kErrInstr;
        }
        // The result is the source with some elements replaced, so the whole source is copied
        // first. When both arguments name the same array, it is changed in place.
        if (vCode[1] != vCode[2]) {
            const int lStatus = move(vCode[1], 0, vCode[2], 0);
            if (lStatus != kNoError) {
                return lStatus;
            }
        }
        const std::uint32_t lIndex = vCode[3] == kNoEntry ? 0 : get(vCode[3]);
        const std::uint16_t lVector = vectorOf(vCode[1]);
        if (lVector == 0) {
            return kErrBadPointer;
        }
        const std::uint32_t lCount = lVectors[lVector].count;
        // An index past the end replaces nothing and the program goes on, with the plain copy as
        // the result.
        if (lIndex >= lCount) {
            return kGo;
        }
        if (typeOf(vCode[4]) != kArray) {
            return move(vCode[1] + 1u, elementAt(lVector, lIndex), vCode[4], 0);
        }
        const std::uint16_t lSource = vectorOf(vCode[4]);
        if (lSource == 0) {
            return kErrBadPointer;
        }
        // An array as the new value replaces a run of elements but does not lengthen the result:
        // with 5 elements, index 3 and 4 new values, min(2, 4) = 2 are moved.
        const std::uint32_t lMoved =
            std::min(lCount - lIndex, std::uint32_t{lVectors[lSource].count});
        for (std::uint32_t lEach = 0; lEach < lMoved; ++lEach) {
            const int lStatus = move(vCode[1] + 1u, elementAt(lVector, lIndex + lEach),
                                     vCode[4] + 1u, elementAt(lSource, lEach));
            if (lStatus != kNoError) {
                return lStatus;
            }
        }
        return kGo;
    }
    case kArrSize: {
        if (vSize != 6 || !lScalars(1, 1) || !lEntry(2)) {
            return kErrInstr;
        }
        const std::uint16_t lVector = vectorOf(vCode[2]);
        if (lVector == 0) {
            return kErrBadPointer;
        }
        set(vCode[1], lVectors[lVector].count);
        return kGo;
    }
    case kArrBuild:
    case kStrCat: {
        // The second word is the size, so the destination is word 2 and the sources are words 3 to
        // lArgs. Joining two strings takes five words, which makes 10 bytes and lArgs 4. A first
        // pass checks the sources and adds up their elements, so that the destination is resized
        // once before the copying.
        if (lArgs < 2 || !lEntry(2) || typeOf(vCode[2]) != kArray) {
            return kErrInstr;
        }
        const std::uint16_t lTo = vCode[2];
        const bool lStrings = lOp == kStrCat;
        std::uint32_t lCount = 0;
        for (int lEach = 3; lEach <= lArgs; ++lEach) {
            if (!lEntry(lEach)) {
                return kErrInstr;
            }
            const std::uint16_t lSource = vCode[lEach];
            // An array whose elements have the destination's element type is joined on element by
            // element. For kArrBuild another source becomes one element; for strings each source
            // has to be an array.
            if (typeOf(lSource) == kArray &&
                (lStrings || typeOf(lSource + 1u) == typeOf(lTo + 1u))) {
                const std::uint16_t lVector = vectorOf(lSource);
                if (lVector == 0) {
                    return kErrBadPointer;
                }
                const std::uint32_t lItems = lVectors[lVector].count;
                // The NUL of each string is left out, and the resize adds one for the result: "ab"
                // and "cd" have 3 elements each and give 2 + 2 + 1 = 5.
                lCount += lStrings ? (lItems > 0 ? lItems - 1 : 0) : lItems;
            } else if (lStrings) {
                return kErrArg;
            } else {
                ++lCount;
            }
        }
        const int lStatus = resize(lTo, 0, lCount + (lStrings ? 1 : 0));
        if (lStatus != kNoError) {
            return lStatus;
        }
        std::uint32_t lAt = 0;
        for (int lEach = 3; lEach <= lArgs; ++lEach) {
            const std::uint16_t lSource = vCode[lEach];
            if (typeOf(lSource) == kArray &&
                (lStrings || typeOf(lSource + 1u) == typeOf(lTo + 1u))) {
                const std::uint16_t lVector = vectorOf(lSource);
                std::uint32_t lItems = lVectors[lVector].count;
                lItems = lStrings && lItems > 0 ? lItems - 1 : lItems;
                // The destination has been resized by now, so it no longer has the contents it
                // would bring as a source.
                if (lSource == lTo) {
                    return kErrArg;
                }
                // The destination's address is looked up for each element, as moving an element
                // that holds an array may shift the pool.
                for (std::uint32_t lItem = 0; lItem < lItems; ++lItem) {
                    const int lMoved = move(lTo + 1u, elementAt(vectorOf(lTo), lAt + lItem),
                                            lSource + 1u, elementAt(lVector, lItem));
                    if (lMoved != kNoError) {
                        return lMoved;
                    }
                }
                lAt += lItems;
            } else {
                const int lMoved = move(lTo + 1u, elementAt(vectorOf(lTo), lAt), lSource, 0);
                if (lMoved != kNoError) {
                    return lMoved;
                }
                ++lAt;
            }
        }
        // lAt has come to the slot that the resize added for the NUL.
        if (lStrings) {
            lMemory[elementAt(vectorOf(lTo), lAt)] = 0;
        }
        return kGo;
    }
    case kArrSubset:
    case kStrSubset: {
        if (vSize != 10 || !lEntry(1) || !lEntry(2) || typeOf(vCode[1]) != kArray ||
            (vCode[3] != kNoEntry && !lScalars(3, 3)) ||
            (vCode[4] != kNoEntry && !lScalars(4, 4))) {
            return kErrInstr;
        }
        const bool lString = lOp == kStrSubset;
        const std::uint16_t lSource = vectorOf(vCode[2]);
        // Word 2 needs no type check before this, as vectorOf gives 0 for an entry that is no
        // array. The destination must be another array, since resizing it would cut off the source
        // before it is copied.
        if (lSource == 0 || vCode[1] == vCode[2]) {
            return lSource == 0 ? kErrBadPointer : kErrArg;
        }
        std::uint32_t lAvailable = lVectors[lSource].count;
        // The closing NUL is not part of the text to choose from.
        if (lString && lAvailable > 0) {
            --lAvailable;
        }
        const std::uint32_t lFrom = vCode[3] == kNoEntry ? 0 : get(vCode[3]);
        // For "hello" from 3 with no length given, 5 characters are available, 5 - 3 = 2 are
        // wanted and "lo" is taken. The min here and the test on the next line keep the unsigned
        // subtractions from wrapping when the start lies past the end; the result is then empty.
        const std::uint32_t lWanted =
            vCode[4] == kNoEntry ? lAvailable - std::min(lFrom, lAvailable) : get(vCode[4]);
        const std::uint32_t lCount = lFrom > lAvailable ? 0 : std::min(lAvailable - lFrom, lWanted);
        const int lStatus = resize(vCode[1], 0, lCount + (lString ? 1 : 0));
        if (lStatus != kNoError) {
            return lStatus;
        }
        for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
            const int lMoved = move(vCode[1] + 1u, elementAt(vectorOf(vCode[1]), lEach),
                                    vCode[2] + 1u, elementAt(vectorOf(vCode[2]), lFrom + lEach));
            if (lMoved != kNoError) {
                return lMoved;
            }
        }
        if (lString) {
            lMemory[elementAt(vectorOf(vCode[1]), lCount)] = 0;
        }
        return kGo;
    }
    case kArrInit: {
        if (vSize != 8 || !lEntry(1) || !lEntry(2) || typeOf(vCode[1]) != kArray ||
            (vCode[3] != kNoEntry && !lScalars(3, 3))) {
            return kErrInstr;
        }
        // With no count given the array becomes empty. Each element gets its value through move,
        // so elements that are arrays receive copies of their own and do not share a vector.
        const std::uint32_t lCount = vCode[3] == kNoEntry ? 0 : get(vCode[3]);
        const int lStatus = resize(vCode[1], 0, lCount);
        for (std::uint32_t lEach = 0; lStatus == kNoError && lEach < lCount; ++lEach) {
            const int lMoved =
                move(vCode[1] + 1u, elementAt(vectorOf(vCode[1]), lEach), vCode[2], 0);
            if (lMoved != kNoError) {
                return lMoved;
            }
        }
        return lStatus;
    }
    case kMov:
        if (vSize != 6) {
            return kErrInstr;
        }
        // move checks both entries itself, so the arguments are not tested here.
        return move(vCode[1], 0, vCode[2], 0);
    case kSet:
        if (vSize != 6 || !lScalars(1, 1)) {
            return kErrInstr;
        }
        // The immediate is a plain 16-bit word.
        if (typeOf(vCode[1]) == kFloat) {
            setFloat(vCode[1], static_cast<float>(vCode[2]));
        } else {
            set(vCode[1], vCode[2]);
        }
        return kGo;
    case kFlatten: {
        if (vSize != 6 || !lEntry(1) || !lEntry(2) || typeOf(vCode[1]) != kArray ||
            vCode[1] == vCode[2]) {
            return kErrInstr;
        }
        // Measured before the resize and copied after it, with the string's offset looked up in
        // between, as the resize may move the source as well. The extra byte is for the closing
        // NUL.
        const std::uint32_t lSize = flatSize(vCode[2], 0);
        const int lStatus = resize(vCode[1], 0, lSize + 1);
        if (lStatus != kNoError) {
            return lStatus;
        }
        std::uint32_t lAt = lVectors[vectorOf(vCode[1])].offset;
        flatten(vCode[2], 0, lAt, false);
        // flatten has advanced lAt to just past the last byte it copied.
        lMemory[lAt] = 0;
        return kGo;
    }
    case kUnflatten: {
        if (vSize != 10 || !lEntry(1) || !lScalars(2, 2) || !lEntry(3) || !lEntry(4) ||
            typeOf(vCode[3]) != kArray || vCode[1] == vCode[3]) {
            return kErrInstr;
        }
        // The type argument is a value of the shape wanted: it is the default, and its flat
        // size must be the string's.
        const int lStatus = move(vCode[1], 0, vCode[4], 0);
        if (lStatus != kNoError) {
            return lStatus;
        }
        const std::uint16_t lSource = vectorOf(vCode[3]);
        if (lSource == 0) {
            return kErrBadPointer;
        }
        const std::uint32_t lBytes = lVectors[lSource].count;
        // A string of the wrong length does not fail the program: word 2 is set to 1 and the
        // destination keeps the default. The NUL is not counted, so a value of 5 flat bytes needs
        // a string of 6 elements.
        if (lBytes == 0 || lBytes - 1 != flatSize(vCode[4], 0)) {
            set(vCode[2], 1);
            return kGo;
        }
        std::uint32_t lAt = lVectors[lSource].offset;
        // The bytes replace those of the default moved in above, whose arrays already have the
        // lengths that flatten goes by.
        flatten(vCode[1], 0, lAt, true);
        set(vCode[2], 0);
        return kGo;
    }
    case kNumToString: {
        if (vSize != 6 || !lEntry(1) || typeOf(vCode[1]) != kArray || !lScalars(2, 2)) {
            return kErrInstr;
        }
        char lText[32];
        const std::uint8_t lType = typeOf(vCode[2]);
        int lLength = 0;
        if (lType == kFloat) {
            const float lValue = getFloat(vCode[2]);
            // Large numbers take the exponent form so that the text fits lText: the largest float
            // has 39 digits before the point.
            if (lValue > 9999999999999.99f || lValue < -999999999999.99f) {
                lLength = std::snprintf(lText, sizeof lText, "%.6g", static_cast<double>(lValue));
            } else {
                // Two decimals, less the zeros that end them.
                lLength = std::snprintf(lText, sizeof lText, "%.2f", static_cast<double>(lValue));
                // "3.00" loses three characters, the point among them, and becomes "3"; "2.50"
                // loses one and "0.25" none. Shortening lLength is enough, because setString
                // copies by length and adds the NUL.
                if (lLength >= 3 && lText[lLength - 1] == '0') {
                    lLength -= lText[lLength - 2] == '0' ? 3 : 1;
                }
            }
        } else if (isSigned(lType)) {
            lLength =
                std::snprintf(lText, sizeof lText, "%d", static_cast<std::int32_t>(get(vCode[2])));
        } else {
            lLength = std::snprintf(lText, sizeof lText, "%u", get(vCode[2]));
        }
        return setString(vCode[1], lText, static_cast<std::size_t>(std::max(lLength, 0)));
    }
    case kStringToNum: {
        if (vSize != 12 || !lScalars(1, 2) || !lEntry(3) || typeOf(vCode[3]) != kArray ||
            (vCode[4] != kNoEntry && !lScalars(4, 4)) ||
            (vCode[5] != kNoEntry && !lScalars(5, 5))) {
            return kErrInstr;
        }
        // Words 1 and 2 receive the number and the offset just past it. Word 3 is the string, word
        // 4 where to start and word 5 the value to use when no number is found; the offset given
        // back is then 0.
        const char* lText = cString(vCode[3]);
        const std::size_t lLength = std::strlen(lText);
        const std::uint32_t lOffset = vCode[4] == kNoEntry ? 0 : get(vCode[4]);
        float lValue = vCode[5] == kNoEntry ? 0.0f : getFloat(vCode[5]);
        std::uint32_t lPast = 0;
        if (lOffset < lLength) {
            char* lEnd = nullptr;
            const float lRead = std::strtof(lText + lOffset, &lEnd);
            // strtof leaves lEnd at its starting point when it could read nothing, which tells a
            // missing number from a real 0.
            if (lEnd != lText + lOffset) {
                lValue = lRead;
                // Past the number's digits and its one decimal point, as the brick counts.
                std::size_t lAt = lOffset;
                // Passes over blanks and a sign. In "  12.5cm" this stops at 2 and the next loop
                // at 6, so 6 is given back. A second point ends the number, so "1.2.3" gives 3.
                while (lAt < lLength && (lText[lAt] < '0' || lText[lAt] > '9')) {
                    ++lAt;
                }
                bool lPoint = false;
                while (lAt < lLength && ((lText[lAt] >= '0' && lText[lAt] <= '9') ||
                                         (lText[lAt] == '.' && !lPoint))) {
                    lPoint = lPoint || lText[lAt] == '.';
                    ++lAt;
                }
                lPast = static_cast<std::uint32_t>(lAt);
            }
        }
        setFloat(vCode[1], lValue);
        set(vCode[2], lPast);
        return kGo;
    }
    case kStrToByteArr:
    case kByteArrToStr: {
        if (vSize != 6 || !lEntry(1) || !lEntry(2) || typeOf(vCode[1]) != kArray ||
            vCode[1] == vCode[2]) {
            return kErrInstr;
        }
        const std::uint16_t lSource = vectorOf(vCode[2]);
        if (lSource == 0) {
            return kErrBadPointer;
        }
        const std::uint32_t lCount = lVectors[lSource].count;
        // An empty array has no NUL to drop and lCount - 1 would wrap, so the destination is left
        // as it is.
        if (lOp == kStrToByteArr && lCount == 0) {
            return kGo;
        }
        // "ab" with its NUL has 3 elements and gives 2 bytes, while 2 bytes give a string of 3.
        // The copy takes the smaller count, which leaves the NUL out in one direction and room for
        // it in the other.
        const std::uint32_t lNew = lOp == kStrToByteArr ? lCount - 1 : lCount + 1;
        const int lStatus = resize(vCode[1], 0, lNew);
        if (lStatus != kNoError) {
            return lStatus;
        }
        const std::uint16_t lTo = vectorOf(vCode[1]);
        std::memmove(lMemory.data() + lVectors[lTo].offset,
                     lMemory.data() + lVectors[vectorOf(vCode[2])].offset, std::min(lCount, lNew));
        if (lOp == kByteArrToStr) {
            lMemory[lVectors[lTo].offset + lCount] = 0;
        }
        return kGo;
    }
    case kJmp:
        if (vSize != 4) {
            return kErrInstr;
        }
        // A signed number of words from the start of this instruction, so 0xFFFC goes back by 4.
        // runClump checks that the target lies within the clump.
        vDelta = static_cast<std::int16_t>(vCode[1]);
        return kGo;
    case kBrCmp: {
        if (vSize != 8 || !lEntry(2) || !lEntry(3)) {
            return kErrInstr;
        }
        // Has to start as false, since compare leaves it untouched when it fails.
        bool lBranch = false;
        const int lStatus = compare(lCc, vCode[2], vCode[3], lBranch);
        if (lBranch) {
            vDelta = static_cast<std::int16_t>(vCode[1]);
        }
        return lStatus;
    }
    case kBrTst: {
        if (vSize != 6) {
            return kErrInstr;
        }
        bool lBranch = false;
        if (vCode[2] == kNoEntry) {
            // A missing value counts as 0, so the branch is taken for the codes that hold for 0
            // against 0.
            lBranch = lCc == kEq || lCc == kLtEq || lCc == kGtEq;
        } else if (lScalars(2, 2)) {
            // Tested as a signed number whatever the entry's type, whereas kTst compares an
            // unsigned source as unsigned.
            lBranch = compareWith(lCc, static_cast<std::int32_t>(get(vCode[2])), 0);
        } else {
            return kErrInstr;
        }
        if (lBranch) {
            vDelta = static_cast<std::int16_t>(vCode[1]);
        }
        return kGo;
    }
    case kSysCall:
        if (vSize != 6 || !lEntry(2) || typeOf(vCode[2]) != kCluster) {
            return kErrInstr;
        }
        return systemCall(vState, vCode[1], vCode[2]);
    case kStopOp:
        if (vSize != 4) {
            return kErrInstr;
        }
        // With no argument the program stops unconditionally. Otherwise a nonzero word from get
        // stops it, and that includes negative numbers, as the word is unsigned.
        if (vCode[1] == kNoEntry) {
            return kStop;
        }
        if (!lScalars(1, 1)) {
            return kErrInstr;
        }
        return get(vCode[1]) > 0 ? kStop : kGo;
    case kFinClump:
        if (vSize != 6) {
            return kErrInstr;
        }
        // The casts turn 0xFFFF into -1, which finishClump takes as no dependents when both words
        // have it.
        return finishClump(static_cast<std::int16_t>(vCode[1]), static_cast<std::int16_t>(vCode[2]),
                           false);
    case kFinClumpImmediate:
        if (vSize != 4) {
            return kErrInstr;
        }
        // Here the word is a clump number and not a position in the list, so it stays unsigned.
        return finishClump(vCode[1], vCode[1], true);
    case kAcquire:
    case kRelease: {
        if (vSize != 4 || !lEntry(1) || typeOf(vCode[1]) != kMutex) {
            return kErrInstr;
        }
        // A mutex: its owner, then the head and tail of the clumps waiting for it.
        std::uint8_t* lMutex = at(vCode[1], 0);
        const std::uint8_t lClump = lRunHead;
        if (lOp == kAcquire) {
            // An owner outside lClumps means that the mutex is free. Otherwise the clump leaves
            // the run queue for the mutex's own, whose head and tail are bytes in the dataspace
            // that enqueue changes in place.
            if (lMutex[0] >= lClumps.size()) {
                lMutex[0] = lClump;
                return kGo;
            }
            dequeue(lRunHead, lRunTail, lClump);
            enqueue(lMutex[1], lMutex[2], lClump);
            return kSuspend;
        }
        // Ownership passes straight to the first waiter, which goes on after its acquire without
        // trying again. If the mutex were only marked free, another clump could take it before the
        // waiter runs.
        lMutex[0] = lMutex[1] < lClumps.size() ? lMutex[1] : kNoClump;
        if (lMutex[0] != kNoClump) {
            dequeue(lMutex[1], lMutex[2], lMutex[0]);
            enqueue(lRunHead, lRunTail, lMutex[0]);
        }
        return kGo;
    }
    case kSubCall: {
        if (vSize != 6 || vCode[1] >= lClumps.size() || !lScalars(2, 2)) {
            return kErrInstr;
        }
        // The caller's number goes into an entry, from which kSubRet reads it back. Meanwhile the
        // caller is on no queue at all, and that number is what brings it back. Its position is
        // saved past the call by runClump.
        const std::uint8_t lCaller = lRunHead;
        set(vCode[2], lCaller);
        dequeue(lRunHead, lRunTail, lCaller);
        enqueue(lRunHead, lRunTail, static_cast<std::uint8_t>(vCode[1]));
        return kSuspend;
    }
    case kSubRet: {
        if (vSize != 4 || !lScalars(1, 1)) {
            return kErrInstr;
        }
        const std::uint32_t lCaller = get(vCode[1]);
        if (lCaller >= lClumps.size()) {
            return kErrInstr;
        }
        // The called clump leaves the run queue and the caller joins its back. kClumpDone then
        // makes runClump set the called clump to its first instruction, ready for another call.
        dequeue(lRunHead, lRunTail, lRunHead);
        enqueue(lRunHead, lRunTail, static_cast<std::uint8_t>(lCaller));
        return kClumpDone;
    }
    case kSetIn:
    case kGetIn:
    case kGetOut: {
        if (vSize != 8 || !lScalars(1, 2)) {
            return kErrInstr;
        }
        // Word 2 names the entry that holds the port, while word 3 is the field number itself.
        // Word 1 is the source for kSetIn and the destination for the other two.
        const std::uint32_t lPort = get(vCode[2]);
        if (lOp == kSetIn) {
            setInput(vState, lPort, vCode[3], get(vCode[1]));
        } else if (lOp == kGetIn) {
            set(vCode[1], getInput(vState, lPort, vCode[3]));
        } else {
            set(vCode[1], getOutput(vState, lPort, vCode[3]));
        }
        return kGo;
    }
    case kSetOut: {
        // The size word, the port and the pairs always add up to an even number: one pair makes
        // lArgs 4.
        if (lArgs < 2 || !lEntry(2) || lArgs % 2 != 0) {
            return kErrInstr;
        }
        // One port or an array of ports, then pairs of field and value.
        const std::uint16_t lPorts = vCode[2];
        const bool lList = typeOf(lPorts) == kArray;
        const std::uint16_t lVector = lList ? vectorOf(lPorts) : 0;
        if (lList && (lVector == 0 || !isScalar(typeOf(lPorts + 1u)))) {
            return kErrBadPointer;
        }
        const std::uint32_t lCount = lList ? lVectors[lVector].count : 1;
        for (std::uint32_t lEach = 0; lEach < lCount; ++lEach) {
            const std::uint32_t lPort =
                lList ? get(lPorts + 1u, elementAt(lVector, lEach)) : get(lPorts);
            // A port that does not exist is passed over, and the others in the list still get
            // their fields.
            if (lPort >= lOutputs.size()) {
                continue;
            }
            for (int lPair = 3; lPair + 1 <= lArgs; lPair += 2) {
                if (vCode[lPair] >= 18 || !lScalars(lPair + 1, lPair + 1)) {
                    return kErrInstr;
                }
                setOutput(vState, lPort, vCode[lPair], get(vCode[lPair + 1]));
            }
            // Comes after all the pairs of a port, so the update flags act on the complete set of
            // values wherever they stand among the pairs.
            applyOutput(vState, lPort);
        }
        return kGo;
    }
    case kWait: {
        if (vSize != 6) {
            return kErrInstr;
        }
        // Read before the tick is stored, as both arguments may name the same entry. A missing
        // wait counts as 0.
        const std::uint32_t lWait = vCode[2] != kNoEntry && lScalars(2, 2) ? get(vCode[2]) : 0;
        if (vCode[1] != kNoEntry && lScalars(1, 1)) {
            set(vCode[1], lTick);
        }
        // A wait of 0 only gives the other clumps a turn. A longer one lasts at least until the
        // next runTick, since sleepers are woken at its start and lTick does not change while it
        // runs.
        if (lWait == 0) {
            return kRotate;
        }
        const std::uint8_t lClump = lRunHead;
        dequeue(lRunHead, lRunTail, lClump);
        enqueue(lRestHead, lRestTail, lClump);
        lClumps[lClump].wakeAt = lTick + lWait;
        return kSuspend;
    }
    case kGetTick:
        if (vSize != 4 || !lScalars(1, 1)) {
            return kErrInstr;
        }
        set(vCode[1], lTick);
        return kGo;
    default: return kErrInstr;
    }
}

} // namespace Vm
} // namespace Sim
