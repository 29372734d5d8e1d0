// Decoding a program's code once, as it loads: every instruction a clump can reach is taken
// apart and its operands checked against the instruction set, so that running it only does
// what it says. The checks that depend on what the dataspace holds at the time (an array's
// storage, an index) stay with the interpreter.
#include "vm/code.h"

#include "vm/opcodes.h"
#include "vm/rxe_image.h"

#include <cstring>

namespace Sim {
namespace Vm {
namespace {

constexpr std::size_t kNotYet = 0xFFFFFFFF;

// An instruction taken apart where it stands, before the places it goes on to are numbered.
struct Decoded {
    Instruction instruction;
    int width = 0;      // words up to the next instruction; 0 for one that only fails
    bool jumps = false; // whether it may go to `jump` instead
    int jump = 0;
};

class Decoder {
public:
    Decoder(const RxeImage& vImage, const std::vector<std::uint16_t>& vWords, Code& vCode)
        : lToc(vImage.toc), lClumpCount(vImage.clumps.size()), lWords(vWords), lCode(vCode) {}

    Decoded decodeAt(std::size_t vPc);

private:
    bool isEntry(std::uint16_t vId) const { return vId < lToc.size(); }
    // The type of an entry; kVoid past the table (for an array's element that is missing).
    std::uint8_t typeAt(std::size_t vId) const { return vId < lToc.size() ? lToc[vId].type : 0; }
    bool fits(char vKind, std::uint16_t vOperand) const;
    // Whether CMP and BRCMP can compare these: numbers with numbers, or arrays of numbers.
    bool comparable(std::uint16_t vLeft, std::uint16_t vRight) const;

    Decoded decodeLong(const std::uint16_t* vInstruction, int vSize);
    void build(Decoded& vOut, const std::uint16_t* vArgument, int vCount);
    void setOutput(Decoded& vOut, const std::uint16_t* vArgument, int vCount);
    void systemCall(Decoded& vOut, std::uint16_t vCall, std::uint16_t vArguments);
    bool fitsCall(char vKind, std::uint16_t vArgument) const;

    // Starts the instruction's operands in the table.
    void begin(Instruction& vInstruction, Handler vHandler) {
        vInstruction.handler = vHandler;
        vInstruction.operands = static_cast<std::uint32_t>(lCode.operands.size());
    }
    void add(Instruction& vInstruction, std::uint16_t vOperand) {
        lCode.operands.push_back(vOperand);
        ++vInstruction.count;
    }

    const std::vector<TocEntry>& lToc;
    std::size_t lClumpCount;
    const std::vector<std::uint16_t>& lWords;
    Code& lCode;
};

bool Decoder::fits(char vKind, std::uint16_t vOperand) const {
    switch (vKind) {
    case 'e': return isEntry(vOperand);
    case 's': return isEntry(vOperand) && isScalar(typeAt(vOperand));
    case 'o': return vOperand == kNoEntry || (isEntry(vOperand) && isScalar(typeAt(vOperand)));
    case 'a': return isEntry(vOperand) && typeAt(vOperand) == kArray;
    case 'c': return isEntry(vOperand) && typeAt(vOperand) == kCluster;
    case 'm': return isEntry(vOperand) && typeAt(vOperand) == kMutex;
    case 'k': return vOperand < lClumpCount;
    default: return true; // 'w', 'j' and 'i' take any word
    }
}

bool Decoder::comparable(std::uint16_t vLeft, std::uint16_t vRight) const {
    const std::uint8_t lLeft = typeAt(vLeft);
    const std::uint8_t lRight = typeAt(vRight);
    if (isScalar(lLeft) && isScalar(lRight)) {
        return true;
    }
    return lLeft == kArray && lRight == kArray && isScalar(typeAt(vLeft + 1u)) &&
           isScalar(typeAt(vRight + 1u));
}

Decoded Decoder::decodeAt(std::size_t vPc) {
    const std::uint16_t* lAt = lWords.data() + vPc;
    const std::size_t lLeft = lWords.size() - vPc;
    const std::uint16_t lWord = lAt[0];
    if (isShort(lWord)) {
        const int lShort = shortArgumentOf(lWord);
        const int lOp = shortOpcodeOf(lWord);
        if (lOp == kShortAcquire || lOp == kShortRelease) {
            const std::uint16_t lLong[2] = {
                static_cast<std::uint16_t>(lOp == kShortAcquire ? kAcquire : kRelease),
                static_cast<std::uint16_t>(lShort)};
            Decoded lOut = decodeLong(lLong, 4);
            lOut.width = lOut.width == 0 ? 0 : 1;
            return lOut;
        }
        if (lLeft < 2 || (lOp != kShortMov && lOp != kShortSubCall)) {
            return Decoded{};
        }
        // The second operand is the next word; the first lies the short argument from it.
        const std::uint16_t lLong[3] = {
            static_cast<std::uint16_t>(lOp == kShortMov ? kMov : kSubCall),
            static_cast<std::uint16_t>(lShort + lAt[1]), lAt[1]};
        Decoded lOut = decodeLong(lLong, 6);
        lOut.width = lOut.width == 0 ? 0 : 2;
        return lOut;
    }
    int lSize = sizeField(lWord);
    if (lSize == kVariableSize) {
        if (lLeft < 2) {
            return Decoded{};
        }
        lSize = lAt[1];
    }
    if (lSize < 2 || lSize % 2 != 0 || static_cast<std::size_t>(lSize / 2) > lLeft) {
        return Decoded{};
    }
    return decodeLong(lAt, lSize);
}

// Takes apart a long instruction of `vSize` bytes: its word, then its operands.
Decoded Decoder::decodeLong(const std::uint16_t* vInstruction, int vSize) {
    Decoded lOut;
    Instruction& lIns = lOut.instruction;
    const std::uint8_t lOp = opcodeOf(vInstruction[0]);
    const OpcodeShape lShape = shapeOf(lOp);
    const std::uint16_t* lArg = vInstruction + 1;
    const int lCount = vSize / 2 - 1;
    const int lFixed =
        lShape.operands == nullptr ? 0 : static_cast<int>(std::strlen(lShape.operands));
    lIns.fault = kErrInstr;
    if (lShape.operands == nullptr || (lShape.bytes != 0 && vSize != lShape.bytes) ||
        lCount < lFixed) {
        return lOut;
    }
    for (int lEach = 0; lEach < lFixed; ++lEach) {
        if (!fits(lShape.operands[lEach], lArg[lEach])) {
            return lOut;
        }
    }
    lIns.opcode = lOp;
    lIns.condition = conditionOf(vInstruction[0]);
    lIns.fault = 0;
    lOut.width = vSize / 2;
    const auto lTake = [&](Handler vHandler) {
        begin(lIns, vHandler);
        for (int lEach = 0; lEach < lFixed; ++lEach) {
            add(lIns, lArg[lEach]);
        }
    };
    const auto lFail = [&]() {
        lIns = Instruction{};
        lIns.fault = kErrInstr;
        lOut.width = 0;
    };
    const auto lScalars = [&](int vFirst, int vLast) {
        for (int lEach = vFirst; lEach <= vLast; ++lEach) {
            if (!isScalar(typeAt(lArg[lEach]))) {
                return false;
            }
        }
        return true;
    };
    const auto lAnyFloat = [&](int vFirst, int vLast) {
        for (int lEach = vFirst; lEach <= vLast; ++lEach) {
            if (typeAt(lArg[lEach]) == kFloat) {
                return true;
            }
        }
        return false;
    };
    if (isArithmetic(lOp)) {
        lTake(!lScalars(0, 2)   ? Handler::kBinop
              : lAnyFloat(0, 2) ? Handler::kBinopFloat
                                : Handler::kBinopInteger);
        return lOut;
    }
    switch (lOp) {
    case kNeg:
    case kNot:
    case kTst:
    case kAbs:
    case kSqrt: lTake(Handler::kUnop); break;
    case kCmp:
    case kBrCmp:
        if (!comparable(lArg[1], lArg[2])) {
            lFail();
            break;
        }
        lTake(lOp == kCmp ? Handler::kCompare : Handler::kBranchCompare);
        lOut.jumps = lOp == kBrCmp;
        lOut.jump = static_cast<std::int16_t>(lArg[0]);
        break;
    case kIndex: lTake(Handler::kIndex); break;
    case kReplace: lTake(Handler::kReplace); break;
    case kArrSize: lTake(Handler::kArraySize); break;
    case kArrBuild:
    case kStrCat: build(lOut, lArg, lCount); break;
    case kArrSubset:
    case kStrSubset: lTake(Handler::kSubset); break;
    case kArrInit: lTake(Handler::kArrayInit); break;
    case kMov:
        lTake(!lScalars(0, 1)   ? Handler::kMove
              : lAnyFloat(0, 1) ? Handler::kMoveFloat
                                : Handler::kMoveInteger);
        break;
    case kSet: lTake(Handler::kSet); break;
    case kFlatten:
    case kStrToByteArr:
    case kByteArrToStr:
        if (lArg[0] == lArg[1]) {
            lFail();
            break;
        }
        lTake(lOp == kFlatten ? Handler::kFlatten : Handler::kBytes);
        break;
    case kUnflatten:
        if (lArg[0] == lArg[2]) {
            lFail();
            break;
        }
        lTake(Handler::kUnflatten);
        break;
    case kNumToString: lTake(Handler::kNumberToText); break;
    case kStringToNum: lTake(Handler::kTextToNumber); break;
    case kJmp:
    case kBrTst:
        lTake(lOp == kJmp ? Handler::kJump : Handler::kBranchTest);
        lOut.jumps = true;
        lOut.jump = static_cast<std::int16_t>(lArg[0]);
        break;
    case kSysCall: systemCall(lOut, lArg[0], lArg[1]); break;
    case kStopOp: lTake(Handler::kStop); break;
    case kFinClump: lTake(Handler::kFinish); break;
    case kFinClumpImmediate: lTake(Handler::kFinishFiring); break;
    case kAcquire: lTake(Handler::kAcquire); break;
    case kRelease: lTake(Handler::kRelease); break;
    case kSubCall: lTake(Handler::kSubCall); break;
    case kSubRet: lTake(Handler::kSubReturn); break;
    case kSetIn:
    case kGetIn: lTake(Handler::kInput); break;
    case kGetOut: lTake(Handler::kGetOutput); break;
    case kSetOut:
        if (lCount % 2 != 0) {
            lFail();
            break;
        }
        setOutput(lOut, lArg, lCount);
        break;
    case kWait:
        // A time or a tick taken from anything but a scalar is no time and no tick.
        begin(lIns, Handler::kWait);
        for (int lEach = 0; lEach < 2; ++lEach) {
            add(lIns, fits('o', lArg[lEach]) ? lArg[lEach] : kNoEntry);
        }
        break;
    case kGetTick: lTake(Handler::kGetTick); break;
    default: lFail(); break;
    }
    return lOut;
}

// ARRBUILD and STRCAT: the destination, then each source with whether its elements are taken
// one by one (1) or it is one element itself (0). A source that is no entry, or that is no array
// for STRCAT, is a fault met after the sources before it are looked at.
void Decoder::build(Decoded& vOut, const std::uint16_t* vArgument, int vCount) {
    Instruction& lIns = vOut.instruction;
    const bool lStrings = lIns.opcode == kStrCat;
    const std::uint16_t lTo = vArgument[1];
    begin(lIns, Handler::kBuild);
    add(lIns, lTo);
    for (int lEach = 2; lEach < vCount; ++lEach) {
        const std::uint16_t lSource = vArgument[lEach];
        if (!isEntry(lSource)) {
            lIns.fault = kErrInstr;
            return;
        }
        const bool lSpread =
            typeAt(lSource) == kArray && (lStrings || typeAt(lSource + 1u) == typeAt(lTo + 1u));
        if (!lSpread && lStrings) {
            lIns.fault = kErrArg;
            return;
        }
        add(lIns, lSource);
        add(lIns, lSpread ? 1 : 0);
    }
}

// SETOUT: the port or array of ports, then field and value pairs. A pair that is not a field
// and a scalar is a fault met at the first port that is one.
void Decoder::setOutput(Decoded& vOut, const std::uint16_t* vArgument, int vCount) {
    Instruction& lIns = vOut.instruction;
    const std::uint16_t lPorts = vArgument[1];
    if (typeAt(lPorts) == kArray && !isScalar(typeAt(lPorts + 1u))) {
        lIns = Instruction{};
        lIns.fault = kErrBadPointer;
        vOut.width = 0;
        return;
    }
    begin(lIns, Handler::kSetOutput);
    add(lIns, lPorts);
    for (int lPair = 2; lPair + 1 < vCount; lPair += 2) {
        if (vArgument[lPair] >= kOutputFieldCount || !fits('s', vArgument[lPair + 1])) {
            lIns.fault = kErrInstr;
            return;
        }
        add(lIns, vArgument[lPair]);
        add(lIns, vArgument[lPair + 1]);
    }
}

bool Decoder::fitsCall(char vKind, std::uint16_t vArgument) const {
    const std::uint8_t lType = typeAt(vArgument);
    switch (vKind) {
    case 's': return isScalar(lType);
    case 'a': return lType == kArray;
    default: {
        const auto lPlain = [&](std::size_t vId) {
            return vId < lToc.size() && typeAt(vId) != kArray && typeAt(vId) != kCluster;
        };
        return lType == kCluster && lToc[vArgument].offset == 2 && lPlain(vArgument + 1u) &&
               lPlain(vArgument + 2u);
    }
    }
}

// SYSCALL: the call's number, then the entries of its cluster's members.
void Decoder::systemCall(Decoded& vOut, std::uint16_t vCall, std::uint16_t vArguments) {
    Instruction& lIns = vOut.instruction;
    const std::size_t lCount = lToc[vArguments].offset;
    const char* lShape = callShapeOf(vCall);
    const auto lFail = [&]() {
        lIns = Instruction{};
        lIns.fault = kErrInstr;
        vOut.width = 0;
    };
    if (lCount > kMaxCallArguments || lShape == nullptr || std::strlen(lShape) != lCount) {
        lFail();
        return;
    }
    begin(lIns, Handler::kSystemCall);
    add(lIns, vCall);
    std::size_t lMember = vArguments + 1u;
    for (std::size_t lEach = 0; lEach < lCount; ++lEach) {
        if (lMember >= lToc.size() ||
            !fitsCall(lShape[lEach], static_cast<std::uint16_t>(lMember))) {
            lCode.operands.resize(lIns.operands);
            lFail();
            return;
        }
        add(lIns, static_cast<std::uint16_t>(lMember));
        lMember = nextEntry(lToc, lMember);
    }
}

} // namespace

Code decode(const RxeImage& vImage, const std::vector<std::uint16_t>& vWords) {
    Code lCode;
    Decoder lDecoder(vImage, vWords, lCode);
    // Each clump from its start, each instruction once; then numbered in the file's order.
    std::vector<Decoded> lAt(vWords.size());
    std::vector<bool> lSeen(vWords.size(), false);
    std::vector<std::size_t> lPending;
    for (const ClumpRecord& lClump : vImage.clumps) {
        lPending.assign(1, lClump.codeStart);
        lSeen[lClump.codeStart] = true;
        while (!lPending.empty()) {
            const std::size_t lPc = lPending.back();
            lPending.pop_back();
            lAt[lPc] = lDecoder.decodeAt(lPc);
            const Decoded& lDecoded = lAt[lPc];
            if (lDecoded.width == 0) {
                continue;
            }
            const auto lReach = [&](int vTo) {
                if (vTo >= lClump.codeStart && vTo <= lClump.codeEnd &&
                    !lSeen[static_cast<std::size_t>(vTo)]) {
                    lSeen[static_cast<std::size_t>(vTo)] = true;
                    lPending.push_back(static_cast<std::size_t>(vTo));
                }
            };
            lReach(static_cast<int>(lPc) + lDecoded.width);
            if (lDecoded.jumps) {
                lReach(static_cast<int>(lPc) + lDecoded.jump);
            }
        }
    }
    std::vector<std::size_t> lIndex(vWords.size(), kNotYet);
    for (std::size_t lPc = 0; lPc < vWords.size(); ++lPc) {
        if (lSeen[lPc]) {
            lIndex[lPc] = lCode.instructions.size();
            lCode.instructions.push_back(lAt[lPc].instruction);
        }
    }
    // Where each goes on to, by number: a place outside its clump is kOutside.
    for (const ClumpRecord& lClump : vImage.clumps) {
        const auto lNumber = [&](int vTo) {
            return vTo >= lClump.codeStart && vTo <= lClump.codeEnd
                       ? static_cast<std::uint16_t>(lIndex[static_cast<std::size_t>(vTo)])
                       : kOutside;
        };
        for (std::size_t lPc = lClump.codeStart; lPc <= lClump.codeEnd; ++lPc) {
            if (!lSeen[lPc] || lAt[lPc].width == 0) {
                continue;
            }
            Instruction& lIns = lCode.instructions[lIndex[lPc]];
            lIns.next = lNumber(static_cast<int>(lPc) + lAt[lPc].width);
            if (lAt[lPc].jumps) {
                lIns.target = lNumber(static_cast<int>(lPc) + lAt[lPc].jump);
            }
        }
        lCode.starts.push_back(static_cast<std::uint16_t>(lIndex[lClump.codeStart]));
    }
    return lCode;
}

} // namespace Vm
} // namespace Sim
