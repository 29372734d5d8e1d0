/*
 * Turns the bytes of an executable file into an RxeImage, or refuses them with an error code. The
 * loader derives each section's place from the header's counts and demands that the sections add
 * up to exactly the file's size. It then fills the type table, the dataspace, the array vectors
 * and the clump records, and decodes the code last. That order matters: the defaults are laid out
 * by the type table, and the array vectors are read out of the filled dataspace. After an error
 * the image may be left partly filled.
 */
#include "vm/rxe_image.h"

#include "protocol/bytes.h"

#include <cstring>

namespace Sim {
namespace Vm {
namespace {

constexpr char kFormat[] = "MindstormsNXT";
constexpr std::size_t kFormatSize = 16; // the name, its NUL and the version word
// Eleven 16-bit words follow the format block: 16 + 22 = 38 bytes.
constexpr std::size_t kHeaderSize = kFormatSize + 11 * 2;
constexpr std::size_t kTocEntrySize = 4;
constexpr std::size_t kClumpRecordSize = 4;
constexpr std::size_t kArrayVectorSize = 10;
// The oldest file version the firmware takes is 0.4; it runs files up to major version 1.
constexpr std::uint8_t kOldestMinor = 4;
constexpr std::uint8_t kNewestMajor = 1;
// The firmware's memory pool holds the dataspace and the clump records.
constexpr std::size_t kPoolSize = 32768;
constexpr std::size_t kClumpRecordCost = 24;
// A bit of TocEntry::flags: such an entry starts as zero and takes no bytes from the defaults
// stream.
constexpr std::uint8_t kDefaultIsZero = 1;
// Bounds the recursion through nested types, whose depth the file decides.
constexpr int kMaxNesting = 32;

// The file's words are little-endian, as the brick's memory.
std::uint16_t u16At(const std::uint8_t* vData) {
    return static_cast<std::uint16_t>(Ostrel::Bytes::u16(vData));
}

std::size_t even(std::size_t vOffset) { return vOffset + vOffset % 2; }

// Size 0 means "cannot be stored", and callers treat it as failure. `vDepth` counts the clusters
// entered so far.
std::uint16_t sizeOf(const std::vector<TocEntry>& vToc, std::size_t vId, int vDepth) {
    if (vId >= vToc.size() || vDepth > kMaxNesting) {
        return 0;
    }
    switch (vToc[vId].type) {
    case kUByte:
    case kSByte: return 1;
    case kUWord:
    case kSWord:
    // An array's value is only the 2-byte index of its vector, however many elements it has.
    case kArray: return 2;
    case kULong:
    case kSLong:
    case kFloat:
    case kMutex: return 4;
    case kCluster: {
        // Members lie at their own offsets: the cluster reaches from its first member's start
        // to the furthest end.
        const std::size_t lCount = vToc[vId].offset;
        if (lCount == 0 || vId + 1 >= vToc.size()) {
            return 0;
        }
        const std::uint32_t lStart = vToc[vId + 1].offset;
        std::uint32_t lEnd = lStart;
        std::size_t lMember = vId + 1;
        for (std::size_t lEach = 0; lEach < lCount && lMember < vToc.size(); ++lEach) {
            const std::uint16_t lSize = sizeOf(vToc, lMember, vDepth + 1);
            // One member without a size leaves the whole cluster without one.
            if (lSize == 0) {
                return 0;
            }
            const std::uint32_t lMemberEnd = vToc[lMember].offset + lSize;
            lEnd = lMemberEnd > lEnd ? lMemberEnd : lEnd;
            // Steps over a nested member's own entries, so that the loop counts direct members
            // only.
            lMember = nextEntry(vToc, lMember);
        }
        // Rounded up to a multiple of 4: a 4-byte member at 0 and a 1-byte member at 4 end at 5
        // and give 8. A result that does not fit 16 bits becomes 0.
        const std::uint32_t lSize = (lEnd - lStart + 3) / 4 * 4;
        return lEnd < lStart || lSize > 0xFFFF ? 0 : static_cast<std::uint16_t>(lSize);
    }
    default: return 0;
    }
}

// Reads the table out of the dataspace, so both its static and its dynamic part must be in place
// before.
int readArrayVectors(const RxeImage& vImage, std::uint16_t vOffset,
                     std::vector<ArrayVector>& vVectors) {
    const std::size_t lSize = vImage.dataspace.size();
    if (vOffset + kArrayVectorSize > lSize) {
        return kErrFile;
    }
    const std::uint8_t* lTable = vImage.dataspace.data() + vOffset;
    const std::uint16_t lCount = u16At(lTable + 4);
    // Vector 0 describes the table itself: its offset is the table's own, its element size is one
    // vector's 10 bytes and its count is the number of vectors. A table of 5 vectors therefore
    // needs 50 bytes from `vOffset` on.
    if (u16At(lTable) != vOffset || u16At(lTable + 2) != kArrayVectorSize || lCount == 0 ||
        vOffset + std::size_t{lCount} * kArrayVectorSize > lSize) {
        return kErrFile;
    }
    vVectors.assign(lCount, ArrayVector{});
    for (std::size_t lIndex = 0; lIndex < lCount; ++lIndex) {
        const std::uint8_t* lEntry = lTable + lIndex * kArrayVectorSize;
        ArrayVector& lVector = vVectors[lIndex];
        lVector.elementSize = u16At(lEntry + 2);
        lVector.count = u16At(lEntry + 4);
        // An empty array has no place of its own (its offset is 0xFFFF).
        lVector.offset = lVector.count == 0 ? 0 : u16At(lEntry);
        // Widened before multiplying: 65535 * 65535 plus the largest offset, 65535, is 4294901760,
        // so neither this product nor the sum below wraps in 32 bits.
        lVector.capacity = std::uint32_t{lVector.elementSize} * lVector.count;
        lVector.used = true;
        if (lVector.offset + lVector.capacity > lSize) {
            return kErrFile;
        }
    }
    return kNoError;
}

// Fills the static dataspace from the defaults stream, entry by entry in table order; an
// array's element types are no storage of their own.
int inflateDefaults(RxeImage& vImage, const std::uint8_t* vDefaults, std::size_t vStreamSize,
                    std::size_t& vUsed) {
    vUsed = 0;
    for (std::size_t lId = 0; lId < vImage.toc.size();) {
        const TocEntry& lEntry = vImage.toc[lId];
        // A cluster has no bytes of its own here; stepping by one visits its members as entries in
        // their own right.
        if (lEntry.type == kCluster) {
            ++lId;
            continue;
        }
        const std::uint16_t lSize = sizeOf(vImage.toc, lId, 0);
        // A void entry is let through with size 0. The others must lie wholly in the static part,
        // which keeps the writes below inside the dataspace.
        if ((lSize == 0 && lEntry.type != kVoid) || lEntry.type > kFloat ||
            std::size_t{lEntry.offset} + lSize > vImage.staticSize) {
            return kErrFile;
        }
        std::uint8_t* lValue = vImage.dataspace.data() + lEntry.offset;
        // With a flagged byte followed by an unflagged word, only the word's 2 bytes are taken
        // from the stream. `vUsed` thus ends where the static defaults end, which loadRxe compares
        // with the header.
        if (lEntry.flags & kDefaultIsZero) {
            std::memset(lValue, 0, lSize);
        } else {
            if (vUsed + lSize > vStreamSize) {
                return kErrFile;
            }
            std::memcpy(lValue, vDefaults + vUsed, lSize);
            vUsed += lSize;
        }
        lId = lEntry.type == kArray ? nextEntry(vImage.toc, lId) : lId + 1;
    }
    return kNoError;
}

// Every array a program's data holds names a array vector whose elements are as long as the
// array's element type: the interpreter addresses elements by the vector's element size and
// writes them by the type's, so a file that makes the two differ would have it write outside
// the array. Vector 0 names no array (the interpreter takes it as none).
bool vectorsFit(const RxeImage& vImage, std::size_t vId, const std::uint8_t* vStart, int vDepth);

bool arrayFits(const RxeImage& vImage, std::size_t vId, const std::uint8_t* vValue, int vDepth) {
    const std::uint16_t lIndex = u16At(vValue);
    // An array last in the table has no element type: the interpreter refuses to reach into it.
    if (lIndex == 0 || vId + 1 >= vImage.toc.size()) {
        return true;
    }
    // The index comes from the file's data, so it is checked before it selects a vector.
    if (lIndex >= vImage.arrayVectors.size() || vDepth > kMaxNesting) {
        return false;
    }
    const ArrayVector& lVector = vImage.arrayVectors[lIndex];
    if (lVector.elementSize != sizeOf(vImage.toc, vId + 1, 0)) {
        return false;
    }
    // Scalar elements hold no vector indices, so the matching size is all there is to check.
    const std::uint8_t lElement = vImage.toc[vId + 1].type;
    if (lElement != kArray && lElement != kCluster) {
        return true;
    }
    // Each element may name further vectors, so all are visited. They lie inside the dataspace
    // because readArrayVectors has checked offset plus capacity of each vector.
    for (std::uint32_t lEach = 0; lEach < lVector.count; ++lEach) {
        const std::uint8_t* lAt =
            vImage.dataspace.data() + lVector.offset + std::size_t{lVector.elementSize} * lEach;
        if (!vectorsFit(vImage, vId + 1, lAt, vDepth + 1)) {
            return false;
        }
    }
    return true;
}

// The arrays inside the value of entry `vId` (an array, or a cluster's members), which starts
// at `vStart` (entries' offsets count from there).
bool vectorsFit(const RxeImage& vImage, std::size_t vId, const std::uint8_t* vStart, int vDepth) {
    const TocEntry& lEntry = vImage.toc[vId];
    if (lEntry.type == kArray) {
        // The position within the dataspace is worked out first, so that the 2-byte index is read
        // only if it lies wholly inside.
        const std::size_t lAt = static_cast<std::size_t>(vStart - vImage.dataspace.data());
        return lAt + lEntry.offset + 2 <= vImage.dataspace.size() &&
               arrayFits(vImage, vId, vStart + lEntry.offset, vDepth);
    }
    if (lEntry.type != kCluster || vDepth > kMaxNesting) {
        return true;
    }
    std::size_t lMember = vId + 1;
    // A cluster's `offset` is its member count, not a place, so `vStart` is handed down unchanged.
    for (std::size_t lLeft = lEntry.offset; lLeft > 0 && lMember < vImage.toc.size(); --lLeft) {
        if (!vectorsFit(vImage, lMember, vStart, vDepth + 1)) {
            return false;
        }
        lMember = nextEntry(vImage.toc, lMember);
    }
    return true;
}

// Relies on inflateDefaults having passed: it walks the same entries and has checked that each
// array's 2-byte index lies in the static part. Arrays within clusters are met as entries of their
// own.
bool arraysMatchTheirVectors(const RxeImage& vImage) {
    for (std::size_t lId = 0; lId < vImage.toc.size();) {
        const TocEntry& lEntry = vImage.toc[lId];
        if (lEntry.type == kArray &&
            !arrayFits(vImage, lId, vImage.dataspace.data() + lEntry.offset, 0)) {
            return false;
        }
        lId = lEntry.type == kArray ? nextEntry(vImage.toc, lId) : lId + 1;
    }
    return true;
}

} // namespace

std::uint16_t storedSize(const std::vector<TocEntry>& vToc, std::size_t vId) {
    return sizeOf(vToc, vId, 0);
}

// Counts the entries still owed: a cluster adds its members, an array its one element type. For a
// cluster of 2 holding an array of bytes and a word, the count after each entry goes 2, 2, 1, 0,
// so the result is `vId` + 4. A table that ends too early gives its size.
std::size_t nextEntry(const std::vector<TocEntry>& vToc, std::size_t vId) {
    std::size_t lPending = 1;
    std::size_t lId = vId;
    while (lPending > 0 && lId < vToc.size()) {
        --lPending;
        if (vToc[lId].type == kCluster) {
            lPending += vToc[lId].offset;
        } else if (vToc[lId].type == kArray) {
            ++lPending;
        }
        ++lId;
    }
    return lPending > 0 ? vToc.size() : lId;
}

int loadRxe(const std::uint8_t* vData, std::size_t vSize, RxeImage& vImage) {
    // The comparison takes in the terminating NUL, so a longer name with the same beginning does
    // not pass.
    if (vSize < kFormatSize ||
        std::strncmp(reinterpret_cast<const char*>(vData), kFormat, sizeof kFormat) != 0) {
        return kErrVersion;
    }
    const std::uint8_t lMajor = vData[kFormatSize - 2];
    const std::uint8_t lMinor = vData[kFormatSize - 1];
    if (lMinor < kOldestMinor || lMajor > kNewestMajor) {
        return kErrVersion;
    }
    if (vSize < kHeaderSize) {
        return kErrFile;
    }
    const std::uint8_t* lHeader = vData + kFormatSize;
    const std::uint16_t lTocCount = u16At(lHeader);
    vImage.version = lMinor;
    vImage.dataspaceSize = u16At(lHeader + 2);
    vImage.staticSize = u16At(lHeader + 4);
    const std::uint16_t lDefaultsSize = u16At(lHeader + 6);
    const std::uint16_t lDynamicAt = u16At(lHeader + 8);
    const std::uint16_t lDynamicSize = u16At(lHeader + 10);
    const std::uint16_t lArrayVectorOffset = u16At(lHeader + 16);
    const std::uint16_t lClumpCount = u16At(lHeader + 18);
    const std::uint16_t lCodeCount = u16At(lHeader + 20);
    // Clump numbers must stay below 0xFF, which the scheduler uses for "no clump". Ten clumps cost
    // 240 bytes of the pool and leave 32528 for the dataspace.
    if (lClumpCount == 0 || lClumpCount >= 0xFF || lCodeCount == 0 || vImage.dataspaceSize == 0 ||
        vImage.staticSize > vImage.dataspaceSize ||
        vImage.dataspaceSize + std::size_t{lClumpCount} * kClumpRecordCost > kPoolSize) {
        return kErrFile;
    }

    // With 3 table entries, 5 bytes of defaults, 2 clumps and 1 dependent, the table is at 38, the
    // defaults at 50, the clumps at 56 (55 made even), the dependents at 64 and the code at 66.
    std::size_t lAt = even(kHeaderSize);
    const std::size_t lTocAt = lAt;
    lAt = even(lAt + std::size_t{lTocCount} * kTocEntrySize);
    const std::size_t lDefaultsAt = lAt;
    lAt = even(lAt + lDefaultsSize);
    const std::size_t lClumpsAt = lAt;
    lAt += std::size_t{lClumpCount} * kClumpRecordSize;
    // Must come before the loop below, which reads the clump records; the table and the defaults
    // lie before them and are covered too.
    if (lAt > vSize) {
        return kErrFile;
    }
    const std::size_t lDependentsAt = lAt;
    for (std::size_t lClump = 0; lClump < lClumpCount; ++lClump) {
        // Byte 1 of a record is its dependent count; the clumps' lists follow one another without
        // padding.
        lAt += vData[lClumpsAt + lClump * kClumpRecordSize + 1];
    }
    const std::size_t lCodeAt = even(lAt);
    // An exact match also proves that the dependents lie within the file, and it refuses trailing
    // bytes.
    if (lCodeAt + std::size_t{lCodeCount} * 2 != vSize) {
        return kErrFile;
    }

    vImage.toc.resize(lTocCount);
    for (std::size_t lId = 0; lId < lTocCount; ++lId) {
        const std::uint8_t* lEntry = vData + lTocAt + lId * kTocEntrySize;
        vImage.toc[lId] = TocEntry{lEntry[0], lEntry[1], u16At(lEntry + 2)};
    }

    // Bytes that no default covers stay zero.
    vImage.dataspace.assign(vImage.dataspaceSize, 0);
    std::size_t lUsed = 0;
    // The static defaults must end exactly where the dynamic ones begin, and those must fill the
    // rest: 12 bytes used and 20 dynamic need a stream of 32.
    if (inflateDefaults(vImage, vData + lDefaultsAt, lDefaultsSize, lUsed) != kNoError ||
        lUsed != lDynamicAt || std::size_t{lDynamicAt} + lDynamicSize != lDefaultsSize ||
        std::size_t{vImage.staticSize} + lDynamicSize > vImage.dataspaceSize) {
        return kErrFile;
    }
    std::memcpy(vImage.dataspace.data() + vImage.staticSize, vData + lDefaultsAt + lDynamicAt,
                lDynamicSize);
    if (readArrayVectors(vImage, lArrayVectorOffset, vImage.arrayVectors) != kNoError ||
        !arraysMatchTheirVectors(vImage)) {
        return kErrFile;
    }

    std::vector<std::uint16_t> lWords(lCodeCount);
    for (std::size_t lWord = 0; lWord < lCodeCount; ++lWord) {
        lWords[lWord] = u16At(vData + lCodeAt + lWord * 2);
    }
    // `lAt` still marks the unpadded end of the lists; only `lCodeAt` was made even.
    vImage.dependents.assign(vData + lDependentsAt, vData + lAt);
    vImage.clumps.resize(lClumpCount);
    std::uint16_t lDependentIndex = 0;
    bool lAnyReady = false;
    for (std::size_t lClump = 0; lClump < lClumpCount; ++lClump) {
        const std::uint8_t* lRecord = vData + lClumpsAt + lClump * kClumpRecordSize;
        ClumpRecord& lRecordOut = vImage.clumps[lClump];
        lRecordOut.fireCount = lRecord[0];
        lRecordOut.dependentCount = lRecord[1];
        lRecordOut.codeStart = u16At(lRecord + 2);
        lRecordOut.dependents = lDependentIndex;
        // Counts of 2, 0 and 3 give starts 0, 2 and 2. At most 254 clumps of 255 dependents make
        // 64770, which fits 16 bits.
        lDependentIndex = static_cast<std::uint16_t>(lDependentIndex + lRecord[1]);
        lAnyReady = lAnyReady || lRecordOut.fireCount == 0;
    }
    // A second pass, since a clump ends just before the next one's start: starts 0 and 10 in 25
    // words give ends 9 and 24.
    for (std::size_t lClump = 0; lClump < lClumpCount; ++lClump) {
        ClumpRecord& lRecord = vImage.clumps[lClump];
        const std::size_t lEnd =
            lClump + 1 < lClumpCount ? vImage.clumps[lClump + 1].codeStart : lCodeCount;
        // Refuses empty clumps and starts out of order; as the last start must lie below the code
        // count, all of them do.
        if (lRecord.codeStart >= lEnd) {
            return kErrFile;
        }
        lRecord.codeEnd = static_cast<std::uint16_t>(lEnd - 1);
    }
    for (std::uint8_t lDependent : vImage.dependents) {
        if (lDependent >= lClumpCount) {
            return kErrFile;
        }
    }
    // Without a clump of fire count 0 nothing would be ready at the start, and so nothing could
    // fire the others.
    if (!lAnyReady) {
        return kErrFile;
    }
    vImage.code = decode(vImage, lWords);
    return kNoError;
}

} // namespace Vm
} // namespace Sim
