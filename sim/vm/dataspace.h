#pragma once

#include "vm/rxe_image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Sim {
namespace Vm {

/// A running program's memory: the values of its table of contents' entries, and the pool of
/// array storage their dope vectors point into.
///
/// An entry is named by its index in the table; a value inside an array's element is the
/// element type's entry at a base, the element's place in the pool. Every address a program
/// can form stays inside the memory, whatever its file said.
class Dataspace {
public:
    /// Takes over the image's table, dataspace and dope vectors.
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

    /// The dope vector index an array entry holds, 0 when it holds none that is valid.
    std::uint16_t vectorOf(std::size_t vId, std::uint32_t vBase = 0) const;
    const DopeVector& vector(std::uint16_t vVector) const { return lVectors[vVector]; }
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
    std::vector<DopeVector> lVectors;
    std::vector<std::uint16_t> lScratch;
    std::uint32_t lTop = 0;
    std::uint32_t lDynamicStart = 0;
};

/// The depth of nesting (arrays in clusters in arrays...) a value may have.
constexpr int kMaxDepth = 32;

} // namespace Vm
} // namespace Sim
