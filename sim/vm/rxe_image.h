#pragma once

#include "vm/code.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sim {
namespace Vm {

/// The command module's status codes that a program's loading or running can end with.
enum ProgramError : int {
    kNoError = 0,
    kErrArg = -1,   ///< Bad arguments (an index out of range, say).
    kErrInstr = -2, ///< An instruction or system call the firmware does not know.
    kErrFile = -3,  ///< Malformed file contents.
    kErrVersion = -4,
    kErrMemory = -5,
    kErrBadPointer = -6,
};

/// The data types of the dataspace's table of contents.
enum TypeCode : std::uint8_t {
    kVoid = 0,
    kUByte = 1,
    kSByte = 2,
    kUWord = 3,
    kSWord = 4,
    kULong = 5,
    kSLong = 6,
    kArray = 7,
    kCluster = 8,
    kMutex = 9,
    kFloat = 10,
};

inline bool isScalar(std::uint8_t vType) {
    return (vType >= kUByte && vType <= kSLong) || vType == kFloat;
}
inline bool isInteger(std::uint8_t vType) { return vType >= kUByte && vType <= kSLong; }
inline bool isSigned(std::uint8_t vType) {
    return vType == kSByte || vType == kSWord || vType == kSLong;
}

/// One entry of the dataspace's table of contents. For a cluster `offset` is its member count;
/// the entries of an array's element type hold offsets within the element.
struct TocEntry {
    std::uint8_t type = kVoid;
    std::uint8_t flags = 0;
    std::uint16_t offset = 0;
};

/// An array's storage: where its elements lie in the pool and how many there are.
struct ArrayVector {
    std::uint32_t offset = 0;
    std::uint16_t elementSize = 0;
    std::uint16_t count = 0;
    std::uint32_t capacity = 0; ///< Bytes reserved at `offset`.
    bool used = false;
};

struct ClumpRecord {
    std::uint8_t fireCount = 0;
    std::uint8_t dependentCount = 0;
    std::uint16_t codeStart = 0;  ///< In code words.
    std::uint16_t codeEnd = 0;    ///< The clump's last code word.
    std::uint16_t dependents = 0; ///< Where its dependents start in RxeImage::dependents.
};

/// An executable file taken apart: what a program starts from.
struct RxeImage {
    std::uint8_t version = 0;
    std::vector<TocEntry> toc;
    std::uint16_t staticSize = 0;
    std::uint16_t dataspaceSize = 0;
    /// The dataspace as the program starts, static part and dynamic defaults.
    std::vector<std::uint8_t> dataspace;
    /// Index 0 stands for the table itself, as in the file.
    std::vector<ArrayVector> arrayVectors;
    std::vector<ClumpRecord> clumps;
    std::vector<std::uint8_t> dependents;
    /// The clumps' instructions, decoded and checked.
    Code code;
};

/// The size in bytes a value of the entry at `vId` takes where it is stored (an array is its
/// 2-byte array vector index); 0 for an entry that cannot be stored.
std::uint16_t storedSize(const std::vector<TocEntry>& vToc, std::size_t vId);
/// The entry after `vId` and all of its members; the table's size past the last.
std::size_t nextEntry(const std::vector<TocEntry>& vToc, std::size_t vId);

/// Reads an .rxe file as the firmware does before it runs one, and decodes its code: kNoError
/// and `vImage` filled, or kErrVersion for another format or version, kErrFile for contents
/// that do not add up.
int loadRxe(const std::uint8_t* vData, std::size_t vSize, RxeImage& vImage);

} // namespace Vm
} // namespace Sim
