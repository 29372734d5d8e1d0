#pragma once

#include "vm/rxe_image.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Sim {
namespace Vm {

/// A running program's memory: the values of its table of contents' entries, and the pool of
/// array storage their array vectors point into.
///
/// An entry is named by its index in the table; a value inside an array's element is the
/// element type's entry at a base, the element's place in the pool. Every address a program
/// can form stays inside the memory, whatever its file said.
class Dataspace {
public:
    /// Takes over the image's table, dataspace and array vectors.
    explicit Dataspace(RxeImage& vImage);

    bool isEntry(std::size_t vId) const { return vId < lToc.size(); }
    std::uint8_t typeOf(std::size_t vId) const { return lToc[vId].type; }
    const std::vector<TocEntry>& toc() const { return lToc; }
    /// The bytes of the entry's value.
    std::uint8_t* at(std::size_t vId, std::uint32_t vBase) {
        return lMemory.data() + lToc[vId].offset + vBase;
    }
    /// The bytes at a place in the memory (an array's storage).
    std::uint8_t* bytes(std::uint32_t vAt) { return lMemory.data() + vAt; }

    /// A scalar as 32 bits: an integer sign-extended, a float truncated.
    std::uint32_t get(std::size_t vId, std::uint32_t vBase = 0) const;
    float getFloat(std::size_t vId, std::uint32_t vBase = 0) const;
    void set(std::size_t vId, std::uint32_t vValue, std::uint32_t vBase = 0);
    void setFloat(std::size_t vId, float vValue, std::uint32_t vBase = 0);

    /// The array vector index an array entry holds, 0 when it holds none that is valid.
    std::uint16_t vectorOf(std::size_t vId, std::uint32_t vBase = 0) const;
    const ArrayVector& vector(std::uint16_t vVector) const { return lVectors[vVector]; }
    std::uint32_t elementAt(std::uint16_t vVector, std::uint32_t vIndex) const {
        return lVectors[vVector].offset + std::uint32_t{lVectors[vVector].elementSize} * vIndex;
    }
    /// Gives the array at `vArray` (at `vBase`) `vCount` elements, new ones zero or empty.
    int resize(std::size_t vArray, std::uint32_t vBase, std::uint32_t vCount);
    /// Copies a value of any shape, converting numbers; kErrArg for shapes that differ.
    int move(std::size_t vTo, std::uint32_t vToBase, std::size_t vFrom, std::uint32_t vFromBase,
             int vDepth = 0);

    // A value's bytes laid end to end, as FLATTEN and UNFLATTEN see it.
    std::uint32_t flatSize(std::size_t vId, std::uint32_t vBase, int vDepth = 0) const;
    /// Copies the value's bytes to the flat stream at `vAt` (in the pool), or with `vInto` from
    /// it, leaving `vAt` past them.
    void flatten(std::size_t vId, std::uint32_t vBase, std::uint32_t& vAt, bool vInto,
                 int vDepth = 0);

    /// Makes the byte array at `vId` the string `vText` with its NUL.
    int setString(std::size_t vId, const char* vText, std::size_t vLength);
    /// The string at `vId`, ended at its NUL or at the array's end at the latest.
    const char* cString(std::size_t vId);

    /// The scalar at entry `vId`, as a number; nullopt for another kind of entry.
    std::optional<double> number(std::size_t vId) const;
    /// The string (a byte array up to its NUL) at entry `vId`.
    std::optional<std::string> text(std::size_t vId) const;

private:
    const std::uint8_t* value(std::size_t vId, std::uint32_t vBase) const {
        return lMemory.data() + lToc[vId].offset + vBase;
    }
    int resizeVector(std::uint16_t vVector, std::uint32_t vCount);
    int newVector(std::uint16_t vElementSize, std::uint16_t& vVector);
    int initElement(std::size_t vType, std::uint32_t vBase, int vDepth);
    void freeElement(std::size_t vType, std::uint32_t vBase, int vDepth);
    /// Moves every array's storage down to the start of the pool, in place order.
    void compact();

    std::vector<TocEntry> lToc;
    std::vector<std::uint8_t> lMemory;
    std::vector<ArrayVector> lVectors;
    std::vector<std::uint16_t> lScratch;
    std::uint32_t lTop = 0;
    std::uint32_t lDynamicStart = 0;
};

// A float stored into an integer truncates, as the brick's conversion does; one out of range
// comes out as its low bits of a 64-bit truncation rather than undefined.
inline std::uint32_t fromFloat(float vValue) {
    if (!(vValue == vValue) || std::fabs(vValue) >= 9.2e18f) {
        return 0;
    }
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(vValue));
}

/// The depth of nesting (arrays in clusters in arrays...) a value may have.
constexpr int kMaxDepth = 32;

// Scalars are read and written by nearly every instruction: defined here, so that the
// interpreter's handlers take them inline.

inline std::uint32_t Dataspace::get(std::size_t vId, std::uint32_t vBase) const {
    const std::uint8_t* lValue = value(vId, vBase);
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

inline float Dataspace::getFloat(std::size_t vId, std::uint32_t vBase) const {
    const std::uint8_t lType = typeOf(vId);
    if (lType == kFloat) {
        float lFloat;
        std::memcpy(&lFloat, value(vId, vBase), 4);
        return lFloat;
    }
    const std::uint32_t lValue = get(vId, vBase);
    return isSigned(lType) ? static_cast<float>(static_cast<std::int32_t>(lValue))
                           : static_cast<float>(lValue);
}

inline void Dataspace::set(std::size_t vId, std::uint32_t vValue, std::uint32_t vBase) {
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

inline void Dataspace::setFloat(std::size_t vId, float vValue, std::uint32_t vBase) {
    if (typeOf(vId) == kFloat) {
        std::memcpy(at(vId, vBase), &vValue, 4);
    } else {
        set(vId, fromFloat(vValue), vBase);
    }
}

} // namespace Vm
} // namespace Sim
