/*
 * Models the brick's flash as a list of files, oldest first, and a fixed table of handles through
 * which files are read, written and searched. A request picks a free handle with takeHandle(), and
 * the handle then refers to its file by order number, which stays valid when the list moves in
 * memory. A data file joins the list when it is opened for writing; other kinds wait inside their
 * handle and join at close() if complete. Free space counts both, so an unfinished file keeps its
 * sectors reserved.
 */
#include "firmware/flash_file_system.h"

#include "vm/idle_program.h"

#include <ostrel/file_name.h>
#include <ostrel/outcome.h>

#include <algorithm>

namespace Sim {
namespace {

using Ostrel::isExecutableFileName;

using Comm::BrickStatus::kAppendNotPossible;
using Comm::BrickStatus::kEndOfFile;
using Comm::BrickStatus::kEndOfFileExpected;
using Comm::BrickStatus::kFileBusy;
using Comm::BrickStatus::kFileExists;
using Comm::BrickStatus::kFileFull;
using Comm::BrickStatus::kFileNotFound;
using Comm::BrickStatus::kHandleAlreadyClosed;
using Comm::BrickStatus::kIllegalFileName;
using Comm::BrickStatus::kIllegalHandle;
using Comm::BrickStatus::kNoLinearSpace;
using Comm::BrickStatus::kNoMoreFiles;
using Comm::BrickStatus::kNoMoreHandles;
using Comm::BrickStatus::kNoSpace;
using Comm::BrickStatus::kNotLinearFile;
using Comm::BrickStatus::kNoWriteBuffers;
using Comm::BrickStatus::kSuccess;

constexpr std::size_t kMaxNameLength = 19;
constexpr std::size_t kMaxFiles = 127;
// Limits the handles open for writing at one time, new files and appends together.
constexpr int kWriteBuffers = 4;

// The flash between the firmware and the file table, in sectors.
constexpr std::uint32_t kSectorSize = 256;
constexpr std::uint32_t kUserSectors = 477;
// A file header's fixed part: name, start address, file size, data size, checksum, type.
constexpr std::uint32_t kHeaderFixed = 36;

// Sectors a file of `vSize` bytes takes: its header, whose table names every sector of the
// file after the first, then its bytes.
std::uint32_t sectorsFor(std::uint32_t vSize) {
    // Counted in 64 bits, so a size close to the 32-bit limit can't wrap. Even an empty file takes
    // one sector, for its header.
    std::uint64_t lBytes = std::uint64_t{vSize} + kHeaderFixed;
    std::uint64_t lSectors = (lBytes - 1) / kSectorSize;
    lBytes += lSectors * 2;
    // The table entries can push the file into one more sector, which needs an entry of its own.
    // For 476 bytes: 512 with the header, one entry makes 514, that reaches a third sector, so a
    // second entry makes 516, and the result is 3.
    const std::uint64_t lMore = (lBytes - 1) / kSectorSize - lSectors;
    lBytes += lMore * 2;
    return static_cast<std::uint32_t>((lBytes - 1) / kSectorSize + 1);
}

// The largest file that `vSectors` free sectors take, headers counted.
std::uint32_t spaceIn(std::uint32_t vSectors) {
    if (vSectors == 0) {
        return 0;
    }
    // The first sector holds the header and needs no table entry. For 3 sectors that is 2 entries:
    // a header of 40 bytes, leaving 768 - 40 = 728.
    std::uint32_t lTableEntries = vSectors - 1;
    // When the table would end less than 4 bytes into a sector, one entry is dropped: with 112
    // sectors, 111 entries make 258 bytes, so 110 are counted and the header stays at 256. A
    // single sector has 0 entries and a remainder of 36, so the count can't go below zero.
    if (((lTableEntries * 2 + kHeaderFixed) % kSectorSize) < 4) {
        --lTableEntries;
    }
    const std::uint32_t lHeader = (kHeaderFixed + lTableEntries * 2 + 3) / 4 * 4;
    return vSectors * kSectorSize - lHeader;
}

// Changes only a to z, whatever the locale, so names compare the same on every host.
char upper(char vChar) {
    return vChar >= 'a' && vChar <= 'z' ? static_cast<char>(vChar - 'a' + 'A') : vChar;
}

std::string upperCase(std::string vText) {
    std::transform(vText.begin(), vText.end(), vText.begin(), upper);
    return vText;
}

// Executables start with the header the brick checks before it runs them.
// A program runs and waits; anything else is zeros.
std::vector<std::uint8_t> contentsOf(const std::string& vName, std::uint32_t vSize) {
    if (Ostrel::isExecutableFileName(vName)) {
        return Vm::idleProgram(vSize);
    }
    return std::vector<std::uint8_t>(vSize, 0);
}

struct FirstFile {
    const char* name;
    FileKind kind;
    std::uint32_t size;
};

// What firmware 1.29 leaves in flash on a new brick, oldest first.
constexpr FirstFile kFirstFiles[] = {
    {"! Startup.rso", FileKind::Plain, 5948},       {"! Click.rso", FileKind::Plain, 478},
    {"! Attention.rso", FileKind::Plain, 1478},     {"RPGReader.sys", FileKind::Linear, 6012},
    {"Demo.rxe", FileKind::Linear, 7460},           {"Try-Touch.rtm", FileKind::Linear, 3204},
    {"Try-Light.rtm", FileKind::Linear, 3338},      {"Try-Sound.rtm", FileKind::Linear, 3314},
    {"Try-Ultrasonic.rtm", FileKind::Linear, 3466}, {"Try-Motor.rtm", FileKind::Linear, 3150},
};

} // namespace

bool matchesPattern(const std::string& vName, const std::string& vPattern) {
    const std::string lName = upperCase(vName);
    // Tested first, because "*.*" also contains both shorter patterns looked for below.
    if (vPattern.find("*.*") != std::string::npos) {
        return true;
    }
    if (vPattern.find(".*") != std::string::npos) {
        // Only the star at the end is dropped and the dot stays: "Demo.*" matches "Demo.rxe" but
        // not "Demo2.rxe".
        const std::string lStart = upperCase(vPattern.substr(0, vPattern.size() - 1));
        return lName.compare(0, lStart.size(), lStart) == 0;
    }
    if (vPattern.find("*.") != std::string::npos) {
        // Takes the dot and up to three letters after the leading star and looks for them anywhere
        // in the name: "*.rxe" becomes ".RXE".
        return lName.find(upperCase(vPattern.substr(1, 4))) != std::string::npos;
    }
    return lName == upperCase(vPattern);
}

// The files are put in the table's order, so the first one listed there is the oldest in flash.
FlashFileSystem::FlashFileSystem() : lSectors(kUserSectors) {
    for (const FirstFile& lFile : kFirstFiles) {
        put(lFile.name, lFile.kind, contentsOf(lFile.name, lFile.size));
    }
}

std::uint32_t FlashFileSystem::freeSectors() const {
    std::uint32_t lUsed = 0;
    for (const StoredFile& lFile : lFiles) {
        lUsed += lFile.sectors;
    }
    // Files still being written to a handle are not in the list yet, but their sectors are already
    // spoken for.
    for (const Handle& lHandle : lHandles) {
        if (lHandle.pending) {
            lUsed += lHandle.pending->sectors;
        }
    }
    // Held at 0, as an unsigned difference would otherwise wrap to a huge number.
    return lSectors - std::min(lSectors, lUsed);
}

std::uint32_t FlashFileSystem::freeBytes() const { return spaceIn(freeSectors()); }

// Resizes the whole flash around the files it holds. Space comes in whole sectors, so the result
// can be more than asked: for 500 bytes, 1 sector gives 220, 2 give 472 and 3 give 728.
void FlashFileSystem::setFreeBytes(std::uint32_t vBytes) {
    const std::uint32_t lUsed = lSectors - freeSectors();
    std::uint32_t lFree = 0;
    // The second test keeps the byte count within 32 bits and ends the loop for a size that can't
    // be reached.
    while (spaceIn(lFree) < vBytes && lFree < UINT32_MAX / kSectorSize) {
        ++lFree;
    }
    lSectors = lUsed + lFree;
}

FlashFileSystem::StoredFile* FlashFileSystem::newest(const std::string& vPattern,
                                                     std::uint64_t vOlderThan) {
    // Files are only added at the end, so the list is sorted by order and the first match from the
    // back is the newest. The pointer returned holds until a file is added or removed.
    for (auto lFile = lFiles.rbegin(); lFile != lFiles.rend(); ++lFile) {
        if (lFile->order < vOlderThan && matchesPattern(lFile->file.name, vPattern)) {
            return &*lFile;
        }
    }
    return nullptr;
}

FlashFileSystem::StoredFile* FlashFileSystem::byOrder(std::uint64_t vOrder) {
    const auto lFile = std::find_if(lFiles.begin(), lFiles.end(),
                                    [&](const StoredFile& vFile) { return vFile.order == vOrder; });
    return lFile == lFiles.end() ? nullptr : &*lFile;
}

// The cast only lets the search be shared: newest() changes nothing. The pointer is good until the
// list of files changes.
const FlashFile* FlashFileSystem::find(const std::string& vName) const {
    const StoredFile* lFile = const_cast<FlashFileSystem*>(this)->newest(vName);
    return lFile == nullptr ? nullptr : &lFile->file;
}

// Needed beside newest(), which can't see a file that is still waiting in its handle.
bool FlashFileSystem::isBeingWritten(const std::string& vName) const {
    return std::any_of(lHandles.begin(), lHandles.end(), [&](const Handle& vHandle) {
        if (vHandle.use != Use::Write) {
            return false;
        }
        // byOrder() is used without a null check: a file open for writing can't be removed, and
        // eraseAll() frees all handles along with the files.
        const std::string& lName =
            vHandle.pending ? vHandle.pending->file.name
                            : const_cast<FlashFileSystem*>(this)->byOrder(vHandle.file)->file.name;
        return upperCase(lName) == upperCase(vName);
    });
}

// Searches don't make a file busy, and a pending file has no order to compare. Passing kHandles as
// `vExcept` leaves no handle out.
bool FlashFileSystem::isBusy(std::uint64_t vOrder, std::size_t vExcept) const {
    for (std::size_t lIndex = 0; lIndex < kHandles; ++lIndex) {
        const Handle& lHandle = lHandles[lIndex];
        if (lIndex != vExcept && (lHandle.use == Use::Read || lHandle.use == Use::Write) &&
            !lHandle.pending && lHandle.file == vOrder) {
            return true;
        }
    }
    return false;
}

int FlashFileSystem::writeBuffersInUse() const {
    return static_cast<int>(std::count_if(lHandles.begin(), lHandles.end(),
                                          [](const Handle& v) { return v.use == Use::Write; }));
}

void FlashFileSystem::insert(StoredFile vFile) {
    // Each file gets a higher number than those before it, and eraseAll() doesn't start over, so
    // an old number can't come to mean a newer file.
    vFile.order = lNextOrder++;
    lFiles.push_back(std::move(vFile));
}

// Every loader request starts by taking a handle, then checks the name's length; the handle
// is reported even when the request fails after it.
std::uint8_t FlashFileSystem::takeHandle(const std::string& vName, std::uint8_t& vHandle) {
    vHandle = 0;
    const auto lFree = std::find_if(lHandles.begin(), lHandles.end(),
                                    [](const Handle& v) { return v.use == Use::Free; });
    if (lFree == lHandles.end()) {
        return kNoMoreHandles;
    }
    // The slot is only chosen, not marked: it stays free until the caller fills it, so a request
    // that fails later has nothing to give back.
    vHandle = static_cast<std::uint8_t>(lFree - lHandles.begin());
    return vName.size() > kMaxNameLength ? kIllegalFileName : kSuccess;
}

std::uint8_t FlashFileSystem::openRead(const std::string& vName, std::uint8_t& vHandle,
                                       std::uint32_t& vSize) {
    vSize = 0;
    if (const std::uint8_t lStatus = takeHandle(vName, vHandle)) {
        return lStatus;
    }
    const StoredFile* lFile = newest(vName);
    // A file declared empty is never found for reading.
    if (lFile == nullptr || lFile->file.size == 0) {
        return kFileNotFound;
    }
    lHandles[vHandle] = Handle{Use::Read, lFile->order, {}, 0, 0, false, std::nullopt};
    // Reports the bytes recorded, not the size declared: a data file declared with 100 bytes and
    // closed after 40 reads as 40.
    vSize = lFile->dataSize;
    return kSuccess;
}

std::uint8_t FlashFileSystem::openWrite(const std::string& vName, std::uint32_t vSize,
                                        FileKind vKind, std::uint8_t& vHandle) {
    if (const std::uint8_t lStatus = takeHandle(vName, vHandle)) {
        return lStatus;
    }
    // The first test finds files in the list, the second those that exist only in a handle;
    // together they keep names unique, whatever their case.
    if (newest(vName) != nullptr || isBeingWritten(vName)) {
        return kFileExists;
    }
    // Pending files count towards the limit, since each will need a place in the list when it is
    // closed.
    const auto lPending = static_cast<std::size_t>(std::count_if(
        lHandles.begin(), lHandles.end(), [](const Handle& v) { return v.pending.has_value(); }));
    if (lFiles.size() + lPending >= kMaxFiles) {
        return kNoMoreFiles;
    }
    if (writeBuffersInUse() >= kWriteBuffers) {
        return kNoWriteBuffers;
    }
    const std::uint32_t lSectors = sectorsFor(vSize);
    if (vSize > freeBytes() || lSectors > freeSectors()) {
        return kNoSpace;
    }
    StoredFile lFile{FlashFile{vName, vKind, vSize, {}}, 0, 0, lSectors};
    Handle lHandle{Use::Write, 0, {}, 0, vSize, false, std::nullopt};
    if (vKind == FileKind::Data) {
        // A data file is in the file table from the start, with nothing recorded yet.
        insert(std::move(lFile));
        // The file was moved into the list and numbered there, so its order is read back from the
        // last entry.
        lHandle.file = lFiles.back().order;
    } else {
        // Can be set ahead of the data, because close() only keeps such a file when all its bytes
        // came.
        lFile.dataSize = vSize;
        lHandle.pending = std::move(lFile);
    }
    lHandles[vHandle] = std::move(lHandle);
    return kSuccess;
}

std::uint8_t FlashFileSystem::openAppend(const std::string& vName, std::uint8_t& vHandle,
                                         std::uint32_t& vSpace) {
    vSpace = 0;
    if (const std::uint8_t lStatus = takeHandle(vName, vHandle)) {
        return lStatus;
    }
    const StoredFile* lFile = newest(vName);
    if (lFile == nullptr) {
        return kFileNotFound;
    }
    // Only writers stand in the way; a file open for reading can still be appended to.
    if (isBeingWritten(vName)) {
        return kFileBusy;
    }
    if (lFile->file.kind != FileKind::Data) {
        return kAppendNotPossible;
    }
    if (lFile->dataSize >= lFile->file.size) {
        return kFileFull;
    }
    if (writeBuffersInUse() >= kWriteBuffers) {
        return kNoWriteBuffers;
    }
    // Appending fills up the size the file was declared with and doesn't enlarge it: with 40 of
    // 100 bytes recorded, 60 are left.
    vSpace = lFile->file.size - lFile->dataSize;
    lHandles[vHandle] = Handle{Use::Write, lFile->order, {}, 0, vSpace, false, std::nullopt};
    return kSuccess;
}

std::uint8_t FlashFileSystem::read(std::uint8_t vHandle, std::size_t vCount, std::uint8_t* vData,
                                   std::size_t& vRead) {
    vRead = 0;
    if (vHandle >= kHandles || lHandles[vHandle].use != Use::Read) {
        return kIllegalHandle;
    }
    Handle& lHandle = lHandles[vHandle];
    const StoredFile* lFile = byOrder(lHandle.file);
    if (lFile == nullptr) {
        return kIllegalHandle;
    }
    // Reading stops at the recorded length, which is set when a writer closes, so bytes still
    // being written aren't seen.
    const std::size_t lEnd = lFile->dataSize;
    // Reading 8 bytes at a time from a file of 10 gives 8 with success, then 2 with kEndOfFile. At
    // the end it gives 0, as the inner minimum keeps the difference from wrapping.
    vRead = std::min(vCount, lEnd - std::min(lHandle.position, lEnd));
    std::copy_n(lFile->file.contents.begin() + static_cast<std::ptrdiff_t>(lHandle.position), vRead,
                vData);
    lHandle.position += vRead;
    return vRead < vCount ? kEndOfFile : kSuccess;
}

std::uint8_t FlashFileSystem::write(std::uint8_t vHandle, const std::uint8_t* vData,
                                    std::size_t vCount, std::size_t& vWritten) {
    vWritten = 0;
    if (vHandle >= kHandles || lHandles[vHandle].use != Use::Write) {
        return kIllegalHandle;
    }
    Handle& lHandle = lHandles[vHandle];
    // A pending file is written inside its handle, a data file directly in the list.
    FlashFile& lFile = lHandle.pending ? lHandle.pending->file : byOrder(lHandle.file)->file;
    if (vCount > lHandle.left) {
        // Only what the size leaves room for goes in, and the handle stays marked.
        lHandle.overflowed = true;
    }
    vWritten = std::min<std::size_t>(vCount, lHandle.left);
    lFile.contents.insert(lFile.contents.end(), vData, vData + vWritten);
    lHandle.left -= static_cast<std::uint32_t>(vWritten);
    // The mark stays until the handle is closed: with 10 bytes left, a write of 16 stores 10 and
    // fails, and every later write on that handle fails too, even an empty one.
    return lHandle.overflowed ? kEndOfFileExpected : kSuccess;
}

std::uint8_t FlashFileSystem::close(std::uint8_t vHandle) {
    if (vHandle >= kHandles) {
        return kSuccess;
    }
    Handle& lHandle = lHandles[vHandle];
    if (lHandle.use == Use::Free) {
        return kHandleAlreadyClosed;
    }
    // An incomplete file goes away when the handle is reset below, which also gives its sectors
    // back.
    if (lHandle.pending) {
        // A program or system file only counts once every byte came and none too many.
        if (!lHandle.overflowed && lHandle.left == 0) {
            insert(std::move(*lHandle.pending));
        }
    } else if (lHandle.use == Use::Write) {
        StoredFile* lFile = byOrder(lHandle.file);
        // The declared size is left alone, so the file can be appended to later.
        lFile->dataSize = static_cast<std::uint32_t>(lFile->file.contents.size());
    }
    lHandle = Handle{};
    return kSuccess;
}

std::uint8_t FlashFileSystem::closeAndCrop(std::uint8_t vHandle) {
    const bool lOnFile =
        vHandle < kHandles && !lHandles[vHandle].pending &&
        (lHandles[vHandle].use == Use::Read || lHandles[vHandle].use == Use::Write);
    // Noted before close(), which clears the handle. Pending files are left out: they are stored
    // only at their full size, so there is nothing to crop.
    const std::uint64_t lOrder = lOnFile ? lHandles[vHandle].file : 0;
    const std::uint8_t lStatus = close(vHandle);
    if (StoredFile* lFile = lStatus == kSuccess ? byOrder(lOrder) : nullptr) {
        lFile->file.size = lFile->dataSize;
        // Gives back the unused sectors: a file declared with 1000 bytes and holding 100 goes from
        // 5 sectors to 1.
        lFile->sectors = sectorsFor(lFile->dataSize);
    }
    return lStatus;
}

void FlashFileSystem::eraseAll() {
    lFiles.clear();
    // The handles refer to files that are now gone, so they must be freed together with them.
    lHandles.fill(Handle{});
}

std::uint8_t FlashFileSystem::remove(const std::string& vName) {
    std::uint8_t lHandle = 0;
    // Removing needs a free handle for the moment, so it fails with kNoMoreHandles when all are
    // open.
    if (const std::uint8_t lStatus = takeHandle(vName, lHandle)) {
        return lStatus;
    }
    const StoredFile* lFile = newest(vName);
    if (lFile == nullptr) {
        return kFileNotFound;
    }
    if (isBusy(lFile->order, lHandle)) {
        return kFileBusy;
    }
    // Copied out because lFile points into the list, whose entries shift while the file is taken
    // out.
    const std::uint64_t lOrder = lFile->order;
    lFiles.erase(std::remove_if(lFiles.begin(), lFiles.end(),
                                [&](const StoredFile& vFile) { return vFile.order == lOrder; }),
                 lFiles.end());
    return kSuccess;
}

std::uint8_t FlashFileSystem::rename(const std::string& vOld, const std::string& vNew) {
    // The loader looks for the new name first, then for the old, each search taking a handle
    // for the moment.
    std::uint8_t lHandle = 0;
    if (const std::uint8_t lStatus = takeHandle(vNew, lHandle)) {
        return lStatus;
    }
    // Names match without regard to case, so changing only the case of a file's name finds the
    // file itself and ends here.
    if (newest(vNew) != nullptr || isBeingWritten(vNew)) {
        return kFileExists;
    }
    // The first handle was never filled, so this finds the same free slot again; the call also
    // checks the old name's length.
    if (const std::uint8_t lStatus = takeHandle(vOld, lHandle)) {
        return lStatus;
    }
    StoredFile* lFile = newest(vOld);
    if (lFile == nullptr) {
        return kFileNotFound;
    }
    if (isBusy(lFile->order, kHandles)) {
        return kFileBusy;
    }
    // The order stays the same, so the file keeps its place in listings and searches.
    lFile->file.name = vNew;
    return kSuccess;
}

std::uint8_t FlashFileSystem::findFirst(const std::string& vPattern, std::uint8_t& vHandle,
                                        FlashFile& vFound) {
    if (const std::uint8_t lStatus = takeHandle(vPattern, vHandle)) {
        return lStatus;
    }
    // A search handle keeps the order of the file it found last; the highest number possible lets
    // the first step consider every file.
    lHandles[vHandle] = Handle{Use::Find, UINT64_MAX, vPattern, 0, 0, false, std::nullopt};
    const std::uint8_t lStatus = findNext(vHandle, vFound);
    if (lStatus != kSuccess) {
        // A search that finds nothing gives its handle back at once, while one that runs out later
        // in findNext() keeps it until it is closed.
        lHandles[vHandle] = Handle{};
    }
    return lStatus;
}

std::uint8_t FlashFileSystem::findNext(std::uint8_t vHandle, FlashFile& vFound) {
    // The loader goes on from whatever the handle last found without checking what it is
    // for; a handle that is no search finds nothing more.
    if (vHandle >= kHandles || lHandles[vHandle].use != Use::Find) {
        return kFileNotFound;
    }
    Handle& lHandle = lHandles[vHandle];
    // Goes on to the next older match. Only the number is compared, so the search still works if
    // the file found last has since been removed.
    const StoredFile* lFile = newest(lHandle.pattern, lHandle.file);
    if (lFile == nullptr) {
        return kFileNotFound;
    }
    lHandle.file = lFile->order;
    // Only the name and the size are filled in; the caller's kind and contents stay as they were.
    vFound.name = lFile->file.name;
    vFound.size = lFile->file.size;
    return kSuccess;
}

std::uint8_t FlashFileSystem::holdProgram(const std::string& vName, std::uint8_t& vHandle) {
    if (const std::uint8_t lStatus = takeHandle(vName, vHandle)) {
        return lStatus;
    }
    const StoredFile* lFile = newest(vName);
    if (lFile == nullptr) {
        return kFileNotFound;
    }
    if (lFile->file.kind != FileKind::Linear) {
        return kNotLinearFile;
    }
    // Held like a file open for reading, so isBusy() keeps the program from being removed or
    // renamed until the handle is closed.
    lHandles[vHandle] = Handle{Use::Read, lFile->order, {}, 0, 0, false, std::nullopt};
    return kSuccess;
}

// Stores a complete file in one go without using a handle, or changes nothing and returns false.
// The name, the file limit and the space follow the same rules as openWrite().
bool FlashFileSystem::put(const std::string& vName, FileKind vKind,
                          std::vector<std::uint8_t> vContents) {
    const auto lSize = static_cast<std::uint32_t>(vContents.size());
    const std::uint32_t lSectors = sectorsFor(lSize);
    if (vName.empty() || vName.size() > kMaxNameLength || newest(vName) != nullptr ||
        isBeingWritten(vName) || lFiles.size() >= kMaxFiles || vContents.size() > UINT32_MAX ||
        lSize > freeBytes() || lSectors > freeSectors()) {
        return false;
    }
    insert(StoredFile{FlashFile{vName, vKind, lSize, std::move(vContents)}, 0, lSize, lSectors});
    return true;
}

// Returns copies, contents included, oldest first; files still waiting in a handle are not among
// them.
std::vector<FlashFile> FlashFileSystem::files() const {
    std::vector<FlashFile> lResult;
    for (const StoredFile& lFile : lFiles) {
        lResult.push_back(lFile.file);
    }
    return lResult;
}

// Counts searches as well as files open for reading or writing.
int FlashFileSystem::openHandles() const {
    return static_cast<int>(std::count_if(lHandles.begin(), lHandles.end(),
                                          [](const Handle& v) { return v.use != Use::Free; }));
}

} // namespace Sim
