#include "vm/idle_program.h"

#include "protocol/bytes.h"

#include <array>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

constexpr std::size_t kHeaderSize = 38;
constexpr std::size_t kCodeStart = 56;
constexpr std::size_t kMinimumSize = 72;

void putWord(std::vector<std::uint8_t>& vFile, std::size_t vAt, std::uint16_t vWord) {
    Ostrel::Bytes::putU16(&vFile[vAt], vWord);
}

} // namespace

std::vector<std::uint8_t> idleProgram(std::size_t vSize) {
    const std::size_t lSize = vSize < kMinimumSize ? kMinimumSize : vSize + vSize % 2;
    std::vector<std::uint8_t> lFile(lSize, 0);
    std::memcpy(lFile.data(), "MindstormsNXT", 13);
    lFile[15] = 5; // file version 0.5
    // One unsigned 32-bit value (the wait) in a 4-byte static dataspace, then the array vector
    // table alone.
    const std::array<std::uint16_t, 11> lHeader = {
        1, 16, 4, 10, 0, 10, 0, 0, 4, 1, static_cast<std::uint16_t>((lSize - kCodeStart) / 2)};
    for (std::size_t lField = 0; lField < lHeader.size(); ++lField) {
        putWord(lFile, 16 + 2 * lField, lHeader[lField]);
    }
    // The entry: an unsigned 32-bit value at 0 with a default of 0.
    lFile[kHeaderSize] = 5;
    lFile[kHeaderSize + 1] = 1;
    // The array vector table's own entry: at 4, 10 bytes an entry, one entry, no links.
    const std::array<std::uint16_t, 5> lTable = {4, 10, 1, 0xFFFF, 0xFFFF};
    for (std::size_t lField = 0; lField < lTable.size(); ++lField) {
        putWord(lFile, 42 + 2 * lField, lTable[lField]);
    }
    // One clump, ready to run, its code at word 0 (the record's bytes are all zero).
    // set wait, 1000; again: wait -, wait; jmp again. The rest of the code is never reached.
    const std::array<std::uint16_t, 8> lCode = {0x601C, 0, 1000, 0x6034, 0xFFFF, 0, 0x4025, 0xFFFD};
    for (std::size_t lWord = 0; lWord < lCode.size(); ++lWord) {
        putWord(lFile, kCodeStart + 2 * lWord, lCode[lWord]);
    }
    return lFile;
}

} // namespace Vm
} // namespace Sim
