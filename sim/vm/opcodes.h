#pragma once

// The instruction set of the brick's executable files: how an instruction word is laid out,
// the opcodes of the standard firmware with the operands each takes, and the system calls
// with the shapes of their arguments. The loader decodes and checks a program against it once;
// the interpreter runs what the loader decoded.

#include <cstdint>

namespace Sim {
namespace Vm {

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

/// The comparison an instruction's condition bits name.
enum Comparison : std::uint8_t { kLt = 0, kGt = 1, kLtEq = 2, kGtEq = 3, kEq = 4, kNotEq = 5 };

/// An operand that names no dataspace entry (an unwired input).
constexpr std::uint16_t kNoEntry = 0xFFFF;

// ---- The instruction word ---------------------------------------------------------------------
//
// A long instruction is its word and operand words: the word holds the size in bytes in bits
// 12-15 (kVariableSize: the next word holds it, and counts as the first operand), the condition
// in bits 8-10 and the opcode in bits 0-7. A short one (bit 11 set) holds a short opcode in bits
// 8-10 and a signed byte in bits 0-7 that stands for an operand, or for its distance from the
// next word's operand.

constexpr std::uint16_t kShortForm = 0x0800;
constexpr int kVariableSize = 0xE;

constexpr bool isShort(std::uint16_t vWord) { return (vWord & kShortForm) != 0; }
constexpr int sizeField(std::uint16_t vWord) { return vWord >> 12; }
constexpr std::uint8_t opcodeOf(std::uint16_t vWord) { return vWord & 0xFF; }
constexpr std::uint8_t conditionOf(std::uint16_t vWord) { return (vWord >> 8) & 0x07; }
constexpr int shortOpcodeOf(std::uint16_t vWord) { return (vWord >> 8) & 0x07; }
constexpr int shortArgumentOf(std::uint16_t vWord) {
    return static_cast<int>(vWord & 0xFF) - ((vWord & 0x80) != 0 ? 0x100 : 0);
}

/// The short forms: MOV and SUBCALL take the next word as their second operand and the short
/// argument as the first operand's distance from it; ACQUIRE and RELEASE are one word.
enum ShortOpcode : int { kShortMov = 0, kShortAcquire = 1, kShortRelease = 2, kShortSubCall = 3 };

// ---- Operands ---------------------------------------------------------------------------------

/// What an operand must be, one letter each:
/// - 'e' a dataspace entry, 's' a scalar entry (an integer or a float),
/// - 'o' a scalar entry or kNoEntry, 'w' the same where anything else counts as kNoEntry,
/// - 'a' an array entry, 'c' a cluster entry, 'm' a mutex entry,
/// - 'k' a clump's number, 'j' a jump's signed distance, 'i' a number taken as it is.
struct OpcodeShape {
    std::uint8_t bytes;   ///< The instruction's size; 0 when it says its own (kVariableSize).
    const char* operands; ///< The fixed operands; nullptr for an opcode the firmware lacks.
};

/// ADD, SUB, MUL, DIV, MOD, AND, OR and XOR: a result and two operands.
constexpr bool isArithmetic(std::uint8_t vOpcode) { return vOpcode <= kXor && vOpcode != kNeg; }

constexpr OpcodeShape shapeOf(std::uint8_t vOpcode) {
    if (isArithmetic(vOpcode)) {
        return {8, "eee"};
    }
    switch (vOpcode) {
    case kNeg:
    case kNot:
    case kTst:
    case kAbs:
    case kSqrt: return {6, "ee"};
    case kCmp: return {8, "see"};
    case kIndex: return {8, "eeo"};
    case kReplace: return {10, "eeoe"};
    case kArrSize: return {6, "se"};
    // Then as many sources as the size holds, each checked where it is met.
    case kArrBuild:
    case kStrCat: return {0, "ia"};
    case kArrSubset:
    case kStrSubset: return {10, "aeoo"};
    case kArrInit: return {8, "aeo"};
    case kMov: return {6, "ee"};
    case kSet: return {6, "si"};
    case kFlatten: return {6, "ae"};
    case kUnflatten: return {10, "esae"};
    case kNumToString: return {6, "as"};
    case kStringToNum: return {12, "ssaoo"};
    case kStrToByteArr:
    case kByteArrToStr: return {6, "ae"};
    case kJmp: return {4, "j"};
    case kBrCmp: return {8, "jee"};
    case kBrTst: return {6, "jo"};
    case kSysCall: return {6, "ic"};
    case kStopOp: return {4, "o"};
    case kFinClump: return {6, "ii"};
    case kFinClumpImmediate: return {4, "k"};
    case kAcquire:
    case kRelease: return {4, "m"};
    case kSubCall: return {6, "ks"};
    case kSubRet: return {4, "s"};
    case kSetIn:
    case kGetIn:
    case kGetOut: return {8, "ssi"};
    // Then pairs of a field number and a scalar value, each pair checked where it is met.
    case kSetOut: return {0, "ie"};
    case kWait: return {6, "ww"};
    case kGetTick: return {4, "s"};
    default: return {0, nullptr};
    }
}

/// The output module's fields SETOUT can set: 0 to one less than this.
constexpr std::uint16_t kOutputFieldCount = 18;

// ---- System calls -----------------------------------------------------------------------------

/// The system calls this brick has, by number.
enum SystemCall : std::uint16_t {
    kFileOpenRead = 0,
    kFileOpenWrite = 1,
    kFileOpenAppend = 2,
    kFileRead = 3,
    kFileWrite = 4,
    kFileClose = 5,
    kFileResolveHandle = 6,
    kFileRename = 7,
    kFileDelete = 8,
    kSoundPlayFile = 9,
    kSoundPlayTone = 10,
    kSoundGetState = 11,
    kSoundSetState = 12,
    kDrawText = 13,
    kDrawPoint = 14,
    kDrawLine = 15,
    kDrawCircle = 16,
    kDrawRect = 17,
    kSetScreenMode = 19,
    kReadButton = 20,
    kLowSpeedWrite = 21,
    kLowSpeedRead = 22,
    kLowSpeedStatus = 23,
    kRandomNumber = 24,
    kGetStartTick = 25,
    kMessageWrite = 26,
    kMessageRead = 27,
    kKeepAlive = 31,
    kIoMapRead = 32,
    kIoMapWrite = 33,
    kDatalogWrite = 44,
    kSetSleepTimeout = 46,
};

/// The most arguments a system call's cluster may hold.
constexpr std::size_t kMaxCallArguments = 16;

/// What a system call's arguments must be, one letter each: 's' a scalar, 'a' an array (one
/// that holds storage when the call is made), 'p' a point (a cluster of two scalars). nullptr
/// for a call this brick lacks (files, pictures, Bluetooth, the RS-485 port and the rest).
constexpr const char* callShapeOf(std::uint16_t vCall) {
    switch (vCall) {
    case kFileOpenRead:
    case kFileOpenWrite:
    case kFileOpenAppend:
    case kFileRead:
    case kFileWrite:
    case kLowSpeedWrite:
    case kLowSpeedRead: return "ssas";
    case kFileClose:
    case kSoundGetState:
    case kSetScreenMode:
    case kSetSleepTimeout: return "ss";
    case kFileResolveHandle:
    case kMessageRead: return "sssa";
    case kFileRename: return "saa";
    case kFileDelete:
    case kDatalogWrite: return "sa";
    case kSoundPlayFile: return "sass";
    case kSoundPlayTone:
    case kReadButton: return "sssss";
    case kSoundSetState:
    case kLowSpeedStatus: return "sss";
    case kDrawText: return "spas";
    case kDrawPoint: return "sps";
    case kDrawLine:
    case kDrawRect: return "spps";
    case kDrawCircle: return "spss";
    case kRandomNumber:
    case kGetStartTick:
    case kKeepAlive: return "s";
    case kMessageWrite: return "ssa";
    case kIoMapRead: return "sassa";
    case kIoMapWrite: return "sasa";
    default: return nullptr;
    }
}

} // namespace Vm
} // namespace Sim
