#pragma once

#include <cstdint>
#include <vector>

namespace Sim {
namespace Vm {

struct RxeImage;

/// What runs a decoded instruction: one handler each, chosen when the program loads from the
/// opcode and the kinds of its operands.
enum class Handler : std::uint8_t {
    kFail,          ///< Ends the program with the instruction's fault, having done nothing.
    kBinop,         ///< Arithmetic on operands of any shape.
    kBinopInteger,  ///< Arithmetic on integer scalars.
    kBinopFloat,    ///< Arithmetic on scalars one of which is a float.
    kUnop,          ///< NEG, NOT, TST, ABS, SQRT.
    kCompare,       ///< CMP.
    kIndex,         ///< INDEX: an array's element out.
    kReplace,       ///< REPLACE: elements of an array in.
    kArraySize,     ///< ARRSIZE.
    kBuild,         ///< ARRBUILD, STRCAT.
    kSubset,        ///< ARRSUBSET, STRSUBSET.
    kArrayInit,     ///< ARRINIT.
    kMove,          ///< MOV of values of any shape.
    kMoveInteger,   ///< MOV between integer scalars.
    kMoveFloat,     ///< MOV between scalars one of which is a float.
    kSet,           ///< SET.
    kFlatten,       ///< FLATTEN.
    kUnflatten,     ///< UNFLATTEN.
    kNumberToText,  ///< NUMTOSTRING.
    kTextToNumber,  ///< STRINGTONUM.
    kBytes,         ///< STRTOBYTEARR, BYTEARRTOSTR.
    kJump,          ///< JMP.
    kBranchCompare, ///< BRCMP.
    kBranchTest,    ///< BRTST.
    kSystemCall,    ///< SYSCALL.
    kStop,          ///< STOP.
    kFinish,        ///< FINCLUMP.
    kFinishFiring,  ///< FINCLUMPIMMED.
    kAcquire,       ///< ACQUIRE.
    kRelease,       ///< RELEASE.
    kSubCall,       ///< SUBCALL.
    kSubReturn,     ///< SUBRET.
    kInput,         ///< SETIN, GETIN.
    kGetOutput,     ///< GETOUT.
    kSetOutput,     ///< SETOUT.
    kWait,          ///< WAIT.
    kGetTick,       ///< GETTICK.
};

/// Where an instruction goes when it leaves its clump's code: that ends the program.
constexpr std::uint16_t kOutside = 0xFFFF;

/// An instruction as the loader decoded and checked it.
struct Instruction {
    Handler handler = Handler::kFail;
    std::uint8_t opcode = 0;    ///< The file's opcode (which arithmetic, which conversion).
    std::uint8_t condition = 0; ///< The comparison its condition bits name.
    /// The status it ends the program with once it has done what comes before its faulty part
    /// (a source or a field that is not what it must be); 0 when it has none.
    std::int8_t fault = 0;
    std::uint16_t next = kOutside;   ///< The instruction after it in its clump.
    std::uint16_t target = kOutside; ///< Where its jump or branch goes.
    std::uint16_t count = 0;         ///< Its operands.
    std::uint32_t operands = 0;      ///< Where they start in Code::operands.
};

/// A program's clumps decoded: the instructions each clump can reach, in the order of the file,
/// and their operands as the instructions name them (entries, numbers, a call's arguments).
struct Code {
    std::vector<Instruction> instructions;
    std::vector<std::uint16_t> operands;
    /// The instruction each clump starts at.
    std::vector<std::uint16_t> starts;
};

/// Decodes the code words of `vImage` from each clump's start, following every way on.
/// An instruction the firmware would refuse decodes to one that ends the program when it runs,
/// with the status the firmware gives, so that a fault in code never reached harms nothing.
Code decode(const RxeImage& vImage, const std::vector<std::uint16_t>& vWords);

} // namespace Vm
} // namespace Sim
