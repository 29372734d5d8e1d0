/*
 * Holds a program's variables in one block of memory: the static values in front, and behind them
 * a pool for the contents of arrays. An array's own slot stores only a 16-bit index into lVectors,
 * whose records say where the elements lie, how many there are and how much room they have.
 * Growing an array takes fresh room at lTop, and when the pool runs out compact slides the live
 * arrays together. Indexes survive this but offsets do not, so code here looks an offset up again
 * after anything that can grow an array. Nested values are handled by walking the type entries,
 * with a depth limit on the recursion.
 */
#include "vm/dataspace.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

// Array vector offsets are 16 bits: the pool of array storage ends there. An element lies at
// most that far past its array's start, and an entry's offset within it adds at most as much
// again, so every address a program can form stays within three times that.
constexpr std::uint32_t kPoolEnd = 0x10000;
// This comes to 196616 bytes, taken in full by the constructor, so growing the pool only moves
// lTop.
constexpr std::size_t kMemorySize = 3 * kPoolEnd + 8;

} // namespace

// Moves the type entries and the array records out of vImage, which is left without them, and
// copies its initial data to the front of the memory. That data has to fit into kMemorySize.
Dataspace::Dataspace(RxeImage& vImage)
    : lToc(std::move(vImage.toc)), lMemory(kMemorySize, 0),
      lVectors(std::move(vImage.arrayVectors)) {
    std::copy(vImage.dataspace.begin(), vImage.dataspace.end(), lMemory.begin());
    // A table of 10 records gets room for 64 and one of 100 gets room for 200. lScratch gets as
    // much, so that compact can list the used records without allocating until the table outgrows
    // it.
    lVectors.reserve(std::max<std::size_t>(lVectors.size() * 2, 64));
    lScratch.reserve(lVectors.capacity());
    // Both limits are rounded up to a multiple of 4, so 10 becomes 12. Array storage starts at
    // lDynamicStart, and lTop is where the next free room begins.
    lDynamicStart = (std::uint32_t{vImage.staticSize} + 3) / 4 * 4;
    lTop = (std::uint32_t{vImage.dataspaceSize} + 3) / 4 * 4;
}

// Returns 0 for an entry that is no array and for an index that is zero, past the table or no
// longer in use. Record 0 is therefore not usable as an array, and callers take 0 as a bad
// pointer.
std::uint16_t Dataspace::vectorOf(std::size_t vId, std::uint32_t vBase) const {
    if (typeOf(vId) != kArray) {
        return 0;
    }
    std::uint16_t lIndex;
    // The index is copied byte by byte because nothing here guarantees that its address is
    // aligned.
    std::memcpy(&lIndex, value(vId, vBase), 2);
    return lIndex > 0 && lIndex < lVectors.size() && lVectors[lIndex].used ? lIndex : 0;
}

// Closes the gaps left by freed and relocated arrays. The indexes programs hold stay valid since
// only the offsets in the records change.
void Dataspace::compact() {
    lScratch.clear();
    for (std::size_t lIndex = 1; lIndex < lVectors.size(); ++lIndex) {
        if (lVectors[lIndex].used) {
            lScratch.push_back(static_cast<std::uint16_t>(lIndex));
        }
    }
    // Arrays have to move in the order they lie in memory. Each then slides down into room already
    // vacated; in another order one could land on contents not yet moved.
    std::sort(lScratch.begin(), lScratch.end(), [this](std::uint16_t vLeft, std::uint16_t vRight) {
        return lVectors[vLeft].offset < lVectors[vRight].offset;
    });
    std::uint32_t lAt = lDynamicStart;
    for (std::uint16_t lIndex : lScratch) {
        ArrayVector& lVector = lVectors[lIndex];
        const std::uint32_t lBytes = std::uint32_t{lVector.elementSize} * lVector.count;
        // Old and new place overlap when the gap is smaller than the array, hence memmove.
        std::memmove(lMemory.data() + lAt, lMemory.data() + lVector.offset, lBytes);
        lVector.offset = lAt;
        // Spare room for growth is given up here: three elements of 2 bytes keep 8 bytes, whatever
        // the array had before.
        lVector.capacity = (lBytes + 3) / 4 * 4;
        lAt += lVector.capacity;
    }
    lTop = lAt;
}

// Changes the element count and the raw bytes only. Arrays nested in the elements are the business
// of resize, which frees them before this call and sets them up after it.
int Dataspace::resizeVector(std::uint16_t vVector, std::uint32_t vCount) {
    // The count is stored in 16 bits.
    if (vCount > 0xFFFF) {
        return kErrMemory;
    }
    // This reference stays good across compact, which rewrites records but adds none to the table.
    ArrayVector& lVector = lVectors[vVector];
    const std::uint32_t lBytes = std::uint32_t{lVector.elementSize} * vCount;
    const std::uint32_t lOldBytes = std::uint32_t{lVector.elementSize} * lVector.count;
    // Shrinking, or growing within the capacity, leaves the array where it is. With a capacity of
    // 16, a need of 18 bytes asks for max(18, 32, 16), so 32.
    if (lBytes > lVector.capacity) {
        // Room to grow into, so that strings built up piece by piece rarely move.
        std::uint32_t lCapacity = (std::max({lBytes, lVector.capacity * 2, 16u}) + 3) / 4 * 4;
        // Only when the generous size does not fit are the arrays compacted, and then just the
        // bytes needed are asked for. The array fails to grow only if even that is too much.
        if (lTop + lCapacity > kPoolEnd) {
            compact();
            lCapacity = (lBytes + 3) / 4 * 4;
            if (lTop + lCapacity > kPoolEnd) {
                return kErrMemory;
            }
        }
        // compact may have changed the offset, so it is read here and not earlier. The old room
        // becomes a gap until the next compaction.
        std::memmove(lMemory.data() + lTop, lMemory.data() + lVector.offset, lOldBytes);
        lVector.offset = lTop;
        lVector.capacity = lCapacity;
        lTop += lCapacity;
    }
    // The room can hold remains of earlier contents. Zeroing it also makes nested array slots read
    // as index 0, no array, until initElement fills them.
    if (lBytes > lOldBytes) {
        std::memset(lMemory.data() + lVector.offset + lOldBytes, 0, lBytes - lOldBytes);
    }
    lVector.count = static_cast<std::uint16_t>(vCount);
    return kNoError;
}

// Takes the first unused record from index 1 on and adds a new one only if there is none. The
// array starts with no elements and no capacity, so its offset is a placeholder until the first
// growth.
int Dataspace::newVector(std::uint16_t vElementSize, std::uint16_t& vVector) {
    for (std::size_t lIndex = 1; lIndex < lVectors.size(); ++lIndex) {
        if (!lVectors[lIndex].used) {
            vVector = static_cast<std::uint16_t>(lIndex);
            lVectors[lIndex] = ArrayVector{lTop, vElementSize, 0, 0, true};
            return kNoError;
        }
    }
    if (lVectors.size() >= 0xFFFF) {
        return kErrMemory;
    }
    vVector = static_cast<std::uint16_t>(lVectors.size());
    // This can move the whole table, so a reference to a record must not be kept across a call of
    // newVector.
    lVectors.push_back(ArrayVector{lTop, vElementSize, 0, 0, true});
    return kNoError;
}

// Gives every array slot in a new element an empty vector of its own, going through clusters
// member by member. Scalars need nothing, as resizeVector has zeroed them.
int Dataspace::initElement(std::size_t vType, std::uint32_t vBase, int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vType)) {
        return kErrInstr;
    }
    if (typeOf(vType) == kArray) {
        std::uint16_t lVector = 0;
        // The new array has no elements yet, so nothing below it needs setting up; resize does
        // that when it grows.
        const int lStatus = newVector(storedSize(lToc, vType + 1), lVector);
        if (lStatus == kNoError) {
            std::memcpy(at(vType, vBase), &lVector, 2);
        }
        return lStatus;
    }
    if (typeOf(vType) == kCluster) {
        std::size_t lMember = vType + 1;
        for (std::size_t lEach = 0; lEach < lToc[vType].offset; ++lEach) {
            const int lStatus = initElement(lMember, vBase, vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
            lMember = nextEntry(lToc, lMember);
        }
    }
    return kNoError;
}

// The counterpart of initElement: gives up all arrays held within an element. Memory is not
// touched; the room is regained by the next compact.
void Dataspace::freeElement(std::size_t vType, std::uint32_t vBase, int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vType)) {
        return;
    }
    if (typeOf(vType) == kArray) {
        const std::uint16_t lVector = vectorOf(vType, vBase);
        if (lVector != 0) {
            // The inner arrays go first, since the indexes that lead to them are stored in this
            // array's elements.
            for (std::uint32_t lEach = 0; lEach < lVectors[lVector].count; ++lEach) {
                freeElement(vType + 1, elementAt(lVector, lEach), vDepth + 1);
            }
            lVectors[lVector].used = false;
        }
    } else if (typeOf(vType) == kCluster) {
        std::size_t lMember = vType + 1;
        for (std::size_t lEach = 0; lEach < lToc[vType].offset; ++lEach) {
            freeElement(lMember, vBase, vDepth + 1);
            lMember = nextEntry(lToc, lMember);
        }
    }
}

int Dataspace::resize(std::size_t vArray, std::uint32_t vBase, std::uint32_t vCount) {
    const std::uint16_t lVector = vectorOf(vArray, vBase);
    if (lVector == 0) {
        return kErrBadPointer;
    }
    const std::size_t lElement = vArray + 1;
    const bool lNested = isEntry(lElement) && !isScalar(typeOf(lElement));
    const std::uint32_t lOld = lVectors[lVector].count;
    if (lNested) {
        // Going from 5 elements to 3 frees what elements 3 and 4 hold. This has to happen while
        // their slots are still part of the array, or their vectors would stay in use with nothing
        // pointing to them.
        for (std::uint32_t lEach = vCount; lEach < lOld; ++lEach) {
            freeElement(lElement, elementAt(lVector, lEach), 0);
        }
    }
    const int lStatus = resizeVector(lVector, vCount);
    if (lStatus != kNoError || !lNested) {
        return lStatus;
    }
    // Going from 3 elements to 5 sets up elements 3 and 4, whose slots exist only now.
    for (std::uint32_t lEach = lOld; lEach < vCount; ++lEach) {
        const int lInit = initElement(lElement, elementAt(lVector, lEach), 0);
        if (lInit != kNoError) {
            return lInit;
        }
    }
    return kNoError;
}

// Copies by value: arrays are duplicated into the destination's own vector, not shared. Scalars
// convert through float if either side is one, and through integers otherwise.
int Dataspace::move(std::size_t vTo, std::uint32_t vToBase, std::size_t vFrom,
                    std::uint32_t vFromBase, int vDepth) {
    if (!isEntry(vTo) || !isEntry(vFrom) || vDepth > kMaxDepth) {
        return kErrInstr;
    }
    const std::uint8_t lTo = typeOf(vTo);
    const std::uint8_t lFrom = typeOf(vFrom);
    if (isScalar(lTo) && isScalar(lFrom)) {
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
        // Checked before the shortcut for a move onto itself, so an array without valid storage is
        // reported even then.
        if (vectorOf(vFrom, vFromBase) == 0) {
            return kErrBadPointer;
        }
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
        // Equal scalar element types can be copied as one block. Types that differ, and nested
        // ones, go through the loop below, which converts or duplicates each element.
        if (isEntry(vTo + 1) && isEntry(vFrom + 1) && typeOf(vTo + 1) == typeOf(vFrom + 1) &&
            isScalar(typeOf(vTo + 1))) {
            std::memmove(lMemory.data() + lVectors[lToVector].offset,
                         lMemory.data() + lVectors[lFromVector].offset,
                         std::uint32_t{lVectors[lToVector].elementSize} * lCount);
            return kNoError;
        }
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
        // Only the members both clusters have are copied; further ones in the destination keep
        // their values.
        const std::size_t lCount = std::min(lToc[vTo].offset, lToc[vFrom].offset);
        std::size_t lToMember = vTo + 1;
        std::size_t lFromMember = vFrom + 1;
        for (std::size_t lEach = 0; lEach < lCount; ++lEach) {
            const int lStatus = move(lToMember, vToBase, lFromMember, vFromBase, vDepth + 1);
            if (lStatus != kNoError) {
                return lStatus;
            }
            lToMember = nextEntry(lToc, lToMember);
            lFromMember = nextEntry(lToc, lFromMember);
        }
        return kNoError;
    }
    return kErrArg;
}

// Counts the bytes flatten copies for the same value, so both must walk the types alike. A cluster
// of a 4-byte long and the string "ab" with its NUL takes 4 + 3 = 7 bytes, with no padding and no
// lengths in between.
std::uint32_t Dataspace::flatSize(std::size_t vId, std::uint32_t vBase, int vDepth) const {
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
        for (std::size_t lEach = 0; lEach < lToc[vId].offset; ++lEach) {
            lSize += flatSize(lMember, vBase, vDepth + 1);
            lMember = nextEntry(lToc, lMember);
        }
        return lSize;
    }
    return storedSize(lToc, vId);
}

// Copies a value to the flat bytes at vAt or, with vInto, from them back into the value. vAt is an
// address in lMemory and moves on past each piece. Lengths are not part of the flat form, so on
// the way back each array takes as many elements as it has at that moment.
void Dataspace::flatten(std::size_t vId, std::uint32_t vBase, std::uint32_t& vAt, bool vInto,
                        int vDepth) {
    if (vDepth > kMaxDepth || !isEntry(vId)) {
        return;
    }
    const auto lCopy = [&](std::uint32_t vValue, std::uint32_t vBytes) {
        std::uint8_t* lFlat = lMemory.data() + vAt;
        std::uint8_t* lValue = lMemory.data() + vValue;
        std::memmove(vInto ? lValue : lFlat, vInto ? lFlat : lValue, vBytes);
        vAt += vBytes;
    };
    const std::uint8_t lType = typeOf(vId);
    if (lType == kArray) {
        const std::uint16_t lVector = vectorOf(vId, vBase);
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
        for (std::size_t lEach = 0; lEach < lToc[vId].offset; ++lEach) {
            flatten(lMember, vBase, vAt, vInto, vDepth + 1);
            lMember = nextEntry(lToc, lMember);
        }
    } else {
        lCopy(lToc[vId].offset + vBase, storedSize(lToc, vId));
    }
}

// Makes the array one longer than the text for the NUL, so "abc" takes 4 elements. vText is read
// after the resize, which can move arrays, so it must not point into this dataspace.
int Dataspace::setString(std::size_t vId, const char* vText, std::size_t vLength) {
    const int lStatus = resize(vId, 0, static_cast<std::uint32_t>(vLength + 1));
    if (lStatus != kNoError) {
        return lStatus;
    }
    std::uint8_t* lBytes = lMemory.data() + lVectors[vectorOf(vId)].offset;
    std::memcpy(lBytes, vText, vLength);
    lBytes[vLength] = 0;
    return kNoError;
}

// The pointer leads into lMemory and holds only until arrays are next resized or changed. An entry
// without a valid vector, or with an empty one, gives an empty string.
const char* Dataspace::cString(std::size_t vId) {
    const std::uint16_t lVector = vectorOf(vId);
    const std::uint32_t lBytes =
        lVector == 0 ? 0 : lVectors[lVector].count * std::uint32_t{lVectors[lVector].elementSize};
    if (lBytes == 0) {
        return "";
    }
    // The string ends at its NUL, or at the array's end at the latest.
    const ArrayVector& lString = lVectors[lVector];
    // Overwrites the last byte whatever it was: an array of just 'a', 'b', 'c' becomes "ab".
    lMemory[lString.offset + lBytes - 1] = 0;
    return reinterpret_cast<const char*>(lMemory.data() + lString.offset);
}

std::optional<double> Dataspace::number(std::size_t vId) const {
    if (!isEntry(vId) || !isScalar(typeOf(vId))) {
        return std::nullopt;
    }
    const std::uint8_t lType = typeOf(vId);
    if (lType == kFloat) {
        return getFloat(vId);
    }
    const std::uint32_t lValue = get(vId);
    // The same bits 0xFFFFFFFF give -1 for a signed type and 4294967295 for an unsigned one. A
    // double holds either exactly.
    return isSigned(lType) ? static_cast<double>(static_cast<std::int32_t>(lValue))
                           : static_cast<double>(lValue);
}

std::optional<std::string> Dataspace::text(std::size_t vId) const {
    if (!isEntry(vId) || typeOf(vId) != kArray) {
        return std::nullopt;
    }
    const std::uint16_t lVector = vectorOf(vId);
    if (lVector == 0) {
        return std::nullopt;
    }
    const ArrayVector& lString = lVectors[lVector];
    const char* lBytes = reinterpret_cast<const char*>(lMemory.data() + lString.offset);
    const std::size_t lSize = std::uint32_t{lString.elementSize} * lString.count;
    // Stops at the first NUL or at the array's end, and copies, so unlike cString it leaves the
    // array unchanged and the result outlives later moves.
    return std::string(lBytes, strnlen(lBytes, lSize));
}

} // namespace Vm
} // namespace Sim
