/*
 * Simulates the brick's flash as a list of files and a fixed table of handles. The open calls
 * check the request, take a free handle and note in it the use, the file's name or search pattern,
 * and a position. Reading, writing and searching then accept only a handle of the matching use and
 * look the file up again by name, so no handle points into the list, which moves as files come and
 * go. close() frees the handle and settles a written file's final size. Free space is counted from
 * the sizes files reserve, not from the bytes written so far.
 */
#include "flash_file_system.h"

#include <ostrel/file_name.h>
#include <ostrel/outcome.h>

#include <algorithm>
#include <numeric>

namespace Sim {
namespace {

using Ostrel::fileNameProblem;
using Ostrel::filePatternProblem;
using Ostrel::isExecutableFileName;

using Comm::BrickStatus::kAppendNotPossible;
using Comm::BrickStatus::kEndOfFile;
using Comm::BrickStatus::kFileBusy;
using Comm::BrickStatus::kFileExists;
using Comm::BrickStatus::kFileFull;
using Comm::BrickStatus::kFileNotFound;
using Comm::BrickStatus::kIllegalFileName;
using Comm::BrickStatus::kIllegalHandle;
using Comm::BrickStatus::kNoLinearSpace;
using Comm::BrickStatus::kNoMoreHandles;
using Comm::BrickStatus::kNoSpace;
using Comm::BrickStatus::kSuccess;

constexpr std::uint32_t kFreeOnANewBrick = 110592;

// Executables start with the header the brick checks before it runs them.
std::vector<std::uint8_t> contentsOf(const std::string& vName, std::uint32_t vSize) {
    // For an executable name, vSize must be at least the header's 13 bytes, because the copy below
    // does not check; the smallest file in kFirstFiles has 478.
    std::vector<std::uint8_t> lBytes(vSize, 0);
    const std::string lHeader = isExecutableFileName(vName) ? "MindstormsNXT" : "";
    std::copy(lHeader.begin(), lHeader.end(), lBytes.begin());
    return lBytes;
}

struct FirstFile {
    const char* name;
    FileKind kind;
    std::uint32_t size;
};

// What firmware 1.29 leaves in flash on a new brick.
constexpr FirstFile kFirstFiles[] = {
    {"! Startup.rso", FileKind::Plain, 5948},       {"! Click.rso", FileKind::Plain, 478},
    {"! Attention.rso", FileKind::Plain, 1478},     {"RPGReader.sys", FileKind::Linear, 6012},
    {"Demo.rxe", FileKind::Linear, 7460},           {"Try-Touch.rtm", FileKind::Linear, 3204},
    {"Try-Light.rtm", FileKind::Linear, 3338},      {"Try-Sound.rtm", FileKind::Linear, 3314},
    {"Try-Ultrasonic.rtm", FileKind::Linear, 3466}, {"Try-Motor.rtm", FileKind::Linear, 3150},
};

// A "*" stands for a whole part and nothing less: "De*" is compared letter by letter and does not
// match "Demo".
bool samePart(const std::string& vName, std::size_t vFrom, std::size_t vLength,
              const std::string& vPattern, std::size_t vPatternFrom, std::size_t vPatternLength) {
    return vPattern.compare(vPatternFrom, vPatternLength, "*") == 0 ||
           vName.compare(vFrom, vLength, vPattern, vPatternFrom, vPatternLength) == 0;
}

} // namespace

// Name and extension are split at the last dot and compared separately, with case: "*.rxe" matches
// "Demo.rxe" but not "Demo.RXE".
bool matchesPattern(const std::string& vName, const std::string& vPattern) {
    const std::size_t lDot = vName.rfind('.');
    const std::size_t lPatternDot = vPattern.rfind('.');
    // Without a dot on both sides the strings must be equal, so a lone "*" does not match every
    // file.
    if (lDot == std::string::npos || lPatternDot == std::string::npos) {
        return vName == vPattern;
    }
    return samePart(vName, 0, lDot, vPattern, 0, lPatternDot) &&
           samePart(vName, lDot + 1, std::string::npos, vPattern, lPatternDot + 1,
                    std::string::npos);
}

FlashFileSystem::FlashFileSystem() {
    for (const FirstFile& lFile : kFirstFiles) {
        lFiles.push_back(
            FlashFile{lFile.name, lFile.kind, lFile.size, contentsOf(lFile.name, lFile.size)});
    }
    // Derived from the files just added, so that freeBytes() starts at exactly kFreeOnANewBrick
    // however the list above changes.
    lCapacity = usedBytes() + kFreeOnANewBrick;
}

// Adds up the reserved sizes, so a file still being written counts in full.
std::uint32_t FlashFileSystem::usedBytes() const {
    return std::accumulate(
        lFiles.begin(), lFiles.end(), std::uint32_t{0},
        [](std::uint32_t vSum, const FlashFile& vFile) { return vSum + vFile.size; });
}

// The unsigned subtraction needs usedBytes() to stay within lCapacity. openWrite() and put() keep
// it so by checking the free space before they add a file.
std::uint32_t FlashFileSystem::freeBytes() const { return lCapacity - usedBytes(); }

void FlashFileSystem::setFreeBytes(std::uint32_t vBytes) {
    // Moves the capacity and leaves the files alone. The minimum keeps the sum within 32 bits:
    // with 40000 bytes used, asking for UINT32_MAX gives UINT32_MAX - 40000 free.
    lCapacity = usedBytes() + std::min(vBytes, UINT32_MAX - usedBytes());
}

// The pointer holds only until a file is added or removed, as either can move the list's elements.
FlashFile* FlashFileSystem::findFile(const std::string& vName) {
    const auto lFile = std::find_if(lFiles.begin(), lFiles.end(),
                                    [&](const FlashFile& vFile) { return vFile.name == vName; });
    return lFile == lFiles.end() ? nullptr : &*lFile;
}

const FlashFile* FlashFileSystem::find(const std::string& vName) const {
    // The cast only shares the lookup; findFile() changes nothing, and the result is const again.
    return const_cast<FlashFileSystem*>(this)->findFile(vName);
}

// Search handles are left out because their target is a pattern: a search for "Demo.rxe" does not
// make that file busy.
bool FlashFileSystem::isOpen(const std::string& vName) const {
    return std::any_of(lHandles.begin(), lHandles.end(), [&](const Handle& vHandle) {
        return (vHandle.use == Use::Read || vHandle.use == Use::Write) && vHandle.target == vName;
    });
}

// Gives null for a number out of range as well as for a handle of another use, so a read handle
// cannot be written through. Callers answer both with kIllegalHandle.
FlashFileSystem::Handle* FlashFileSystem::handle(std::uint8_t vHandle, Use vUse) {
    if (vHandle >= kHandles || lHandles[vHandle].use != vUse) {
        return nullptr;
    }
    return &lHandles[vHandle];
}

// Picks the lowest free slot but does not reserve it; openHandle() does that by storing the use.
// If all are taken, vHandle stays unchanged.
std::uint8_t FlashFileSystem::freeHandle(std::uint8_t& vHandle) const {
    for (std::size_t lIndex = 0; lIndex < kHandles; ++lIndex) {
        if (lHandles[lIndex].use == Use::Free) {
            vHandle = static_cast<std::uint8_t>(lIndex);
            return kSuccess;
        }
    }
    return kNoMoreHandles;
}

std::uint8_t FlashFileSystem::openHandle(Use vUse, const std::string& vPattern,
                                         std::uint8_t& vHandle) {
    // Relies on kSuccess being 0: any other status counts as true and is passed on. The open calls
    // below use the same form.
    if (const std::uint8_t lStatus = freeHandle(vHandle)) {
        return lStatus;
    }
    lHandles[vHandle] = Handle{vUse, vPattern, 0};
    return kSuccess;
}

// Copies the pattern but hands out a pointer to the handle's own position, so the caller moves the
// search on by writing through it. Use it only while that handle stays open.
bool FlashFileSystem::searchOf(std::uint8_t vHandle, Use vUse, std::string& vPattern,
                               std::size_t*& vPosition) {
    Handle* lHandle = handle(vHandle, vUse);
    if (lHandle == nullptr) {
        return false;
    }
    vPattern = lHandle->target;
    vPosition = &lHandle->position;
    return true;
}

std::uint8_t FlashFileSystem::openRead(const std::string& vName, std::uint8_t& vHandle,
                                       std::uint32_t& vSize) {
    const FlashFile* lFile = findFile(vName);
    if (lFile == nullptr) {
        return kFileNotFound;
    }
    // A file can be open once at a time, for reading too: a second openRead() gets kFileBusy until
    // the first handle is closed.
    if (isOpen(vName)) {
        return kFileBusy;
    }
    // Taken last, so that none of the refusals above leaves a handle in use.
    if (const std::uint8_t lStatus = openHandle(Use::Read, vName, vHandle)) {
        return lStatus;
    }
    vSize = lFile->size;
    return kSuccess;
}

std::uint8_t FlashFileSystem::openWrite(const std::string& vName, std::uint32_t vSize,
                                        FileKind vKind, std::uint8_t& vHandle) {
    if (fileNameProblem(vName) != nullptr) {
        return kIllegalFileName;
    }
    if (findFile(vName) != nullptr) {
        return kFileExists;
    }
    // The kind only selects which status reports the shortage; the space needed is the same.
    if (vSize > freeBytes()) {
        return vKind == FileKind::Linear ? kNoLinearSpace : kNoSpace;
    }
    if (const std::uint8_t lStatus = openHandle(Use::Write, vName, vHandle)) {
        return lStatus;
    }
    // The file exists, at its full size, from the moment it is opened.
    lFiles.push_back(FlashFile{vName, vKind, vSize, {}});
    return kSuccess;
}

std::uint8_t FlashFileSystem::openAppend(const std::string& vName, std::uint8_t& vHandle,
                                         std::uint32_t& vSpace) {
    FlashFile* lFile = findFile(vName);
    if (lFile == nullptr) {
        return kFileNotFound;
    }
    if (lFile->kind != FileKind::Data || lFile->contents.size() >= lFile->size) {
        return kAppendNotPossible;
    }
    if (isOpen(vName)) {
        return kFileBusy;
    }
    if (const std::uint8_t lStatus = openHandle(Use::Write, vName, vHandle)) {
        return lStatus;
    }
    lHandles[vHandle].position = lFile->contents.size();
    vSpace = lFile->size - static_cast<std::uint32_t>(lFile->contents.size());
    return kSuccess;
}

std::uint8_t FlashFileSystem::read(std::uint8_t vHandle, std::size_t vCount, std::uint8_t* vData,
                                   std::size_t& vRead) {
    // Set before the checks, so that a caller sees 0 bytes after a refused handle.
    vRead = 0;
    Handle* lHandle = handle(vHandle, Use::Read);
    const FlashFile* lFile = lHandle != nullptr ? findFile(lHandle->target) : nullptr;
    if (lFile == nullptr) {
        return kIllegalHandle;
    }
    // The minimum keeps this unsigned subtraction from wrapping below 0.
    const std::size_t lLeft =
        lFile->contents.size() - std::min(lHandle->position, lFile->contents.size());
    vRead = std::min(vCount, lLeft);
    std::copy_n(lFile->contents.begin() + static_cast<std::ptrdiff_t>(lHandle->position), vRead,
                vData);
    lHandle->position += vRead;
    // A short read still delivers its bytes: with 10 bytes in the file and the position at 8,
    // asking for 4 gives 2 and kEndOfFile. A read that stops exactly at the end returns kSuccess.
    return vRead < vCount ? kEndOfFile : kSuccess;
}

std::uint8_t FlashFileSystem::write(std::uint8_t vHandle, const std::uint8_t* vData,
                                    std::size_t vCount, std::size_t& vWritten) {
    vWritten = 0;
    Handle* lHandle = handle(vHandle, Use::Write);
    FlashFile* lFile = lHandle != nullptr ? findFile(lHandle->target) : nullptr;
    if (lFile == nullptr) {
        return kIllegalHandle;
    }
    // Takes only what fits the reserved size: a file of 100 bytes holding 90 accepts 10 out of 20
    // and answers kFileFull. The contents never grow past the size, so the subtraction cannot
    // wrap.
    vWritten = std::min<std::size_t>(vCount, lFile->size - lFile->contents.size());
    lFile->contents.insert(lFile->contents.end(), vData, vData + vWritten);
    return vWritten < vCount ? kFileFull : kSuccess;
}

std::uint8_t FlashFileSystem::close(std::uint8_t vHandle) {
    if (vHandle >= kHandles) {
        return kIllegalHandle;
    }
    Handle& lHandle = lHandles[vHandle];
    if (lHandle.use == Use::Free) {
        return 0x88; // handle already closed
    }
    if (lHandle.use == Use::Write) {
        if (FlashFile* lFile = findFile(lHandle.target)) {
            // A data file ends where its writing stopped; the others keep the size they were
            // opened with, the rest of it blank.
            if (lFile->kind == FileKind::Data) {
                // Gives the unused part back: a data file opened with 1000 bytes and closed after
                // 300 frees 700.
                lFile->size = static_cast<std::uint32_t>(lFile->contents.size());
            } else {
                lFile->contents.resize(lFile->size, 0);
            }
        }
    }
    // Clears use, target and position together, so the file stops being busy and the slot can be
    // taken again.
    lHandle = Handle{};
    return kSuccess;
}

// A missing file is reported before a busy one, and a file open for reading or writing is kept.
std::uint8_t FlashFileSystem::remove(const std::string& vName) {
    const auto lFile = std::find_if(lFiles.begin(), lFiles.end(),
                                    [&](const FlashFile& vFile) { return vFile.name == vName; });
    if (lFile == lFiles.end()) {
        return kFileNotFound;
    }
    if (isOpen(vName)) {
        return kFileBusy;
    }
    lFiles.erase(lFile);
    return kSuccess;
}

// On success the search handle stays open for findNext(), and the caller has to close it.
std::uint8_t FlashFileSystem::findFirst(const std::string& vPattern, std::uint8_t& vHandle,
                                        FlashFile& vFound) {
    if (filePatternProblem(vPattern) != nullptr) {
        return kIllegalFileName;
    }
    if (const std::uint8_t lStatus = openHandle(Use::Find, vPattern, vHandle)) {
        return lStatus;
    }
    // The new handle starts at position 0, so the first match comes from the same scan as the
    // later ones.
    const std::uint8_t lStatus = findNext(vHandle, vFound);
    if (lStatus != kSuccess) {
        // Nothing matched: the search is over before it held anything.
        lHandles[vHandle] = Handle{};
    }
    return lStatus;
}

// Fills in only the name and size of vFound; its kind and contents stay as the caller passed them.
// After kFileNotFound the handle is still open.
std::uint8_t FlashFileSystem::findNext(std::uint8_t vHandle, FlashFile& vFound) {
    Handle* lHandle = handle(vHandle, Use::Find);
    if (lHandle == nullptr) {
        return kIllegalHandle;
    }
    while (lHandle->position < lFiles.size()) {
        // The position moves on before the comparison, so the next call resumes behind the file
        // returned now.
        const FlashFile& lFile = lFiles[lHandle->position++];
        if (matchesPattern(lFile.name, lHandle->target)) {
            vFound.name = lFile.name;
            vFound.size = lFile.size;
            return kSuccess;
        }
    }
    return kFileNotFound;
}

// Adds a complete file without using a handle. It refuses an illegal name, a name already present
// and contents larger than the free space, and changes nothing then.
bool FlashFileSystem::put(const std::string& vName, FileKind vKind,
                          std::vector<std::uint8_t> vContents) {
    if (fileNameProblem(vName) != nullptr || findFile(vName) != nullptr ||
        vContents.size() > freeBytes()) {
        return false;
    }
    // Read before the contents are moved away below. The check against freeBytes() has already
    // shown that the length fits 32 bits.
    const auto lSize = static_cast<std::uint32_t>(vContents.size());
    lFiles.push_back(FlashFile{vName, vKind, lSize, std::move(vContents)});
    return true;
}

// Returns a copy, contents included, so later changes to the flash do not show in it.
std::vector<FlashFile> FlashFileSystem::files() const { return lFiles; }

// Counts search handles along with those for reading and writing.
int FlashFileSystem::openHandles() const {
    return static_cast<int>(std::count_if(lHandles.begin(), lHandles.end(),
                                          [](const Handle& v) { return v.use != Use::Free; }));
}

} // namespace Sim
