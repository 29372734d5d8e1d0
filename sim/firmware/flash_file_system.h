#pragma once

#include <ostrel/sim/virtual_brick.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

/// The brick's flash and its 16 handles, as the firmware's loader keeps them. Every operation
/// answers with the loader's status byte (0x00 success, 0x81 no more handles, 0x87 file not
/// found, 0x8F file exists, ...) and, where the firmware gives one, the handle it used, even
/// when it failed. A new one holds the files a new brick comes with.
///
/// Every name the host sends is looked up as a search pattern, as the loader does: names
/// compare without regard to case, and `*.*`, `name.*` or `*.ext` in a name given to OPEN READ
/// or DELETE finds the newest file that matches. A name is only refused for its length (over
/// 19 characters). Files are listed newest first. A program or other non-data file being
/// written is invisible until it is closed complete; one closed short or written past its size
/// is dropped. A data file is in flash from the moment it is opened; closing it records the
/// bytes written, and it can be appended to until it is full.
///
/// Space is counted as the loader counts it: in 256-byte sectors, each file with a header
/// (its name, sizes and a table of its sectors) in front of its bytes. At most 127 files, and
/// 4 files written at a time.
class FlashFileSystem {
public:
    static constexpr std::size_t kHandles = 16;

    FlashFileSystem();

    /// What GET DEVICE INFO reports: the largest file the free sectors could take.
    std::uint32_t freeBytes() const;
    /// Resizes the flash so that at least `vBytes` (rounded up to whole sectors) are free with
    /// the files it holds now.
    void setFreeBytes(std::uint32_t vBytes);

    std::uint8_t openRead(const std::string& vName, std::uint8_t& vHandle, std::uint32_t& vSize);
    std::uint8_t openWrite(const std::string& vName, std::uint32_t vSize, FileKind vKind,
                           std::uint8_t& vHandle);
    /// Reopens a data file to add to it; `vSpace` is what is left of its size.
    std::uint8_t openAppend(const std::string& vName, std::uint8_t& vHandle, std::uint32_t& vSpace);
    /// Copies up to `vCount` bytes into `vData` (0x85 when the file ends first).
    std::uint8_t read(std::uint8_t vHandle, std::size_t vCount, std::uint8_t* vData,
                      std::size_t& vRead);
    /// Writes what fits the size given at open; 0x84 from the first write that did not fit on.
    std::uint8_t write(std::uint8_t vHandle, const std::uint8_t* vData, std::size_t vCount,
                       std::size_t& vWritten);
    /// Closes a handle; a handle number beyond the table is answered with success.
    std::uint8_t close(std::uint8_t vHandle);
    /// Closes a handle, then cuts the data file it was on down to the bytes recorded in it.
    std::uint8_t closeAndCrop(std::uint8_t vHandle);
    std::uint8_t remove(const std::string& vName);
    /// Gives the file `vOld` (a name or pattern) the name `vNew`: 0x8F when a file has that
    /// name already, 0x87 when there is no `vOld`, 0x8A while it is open.
    std::uint8_t rename(const std::string& vOld, const std::string& vNew);
    /// DELETE USER FLASH: every handle closed, every file gone.
    void eraseAll();
    /// Opens a search and finds its newest file; the handle is given back when nothing
    /// matches.
    std::uint8_t findFirst(const std::string& vPattern, std::uint8_t& vHandle, FlashFile& vFound);
    /// The next older match; the search stays open at its end (0x87) until closed.
    std::uint8_t findNext(std::uint8_t vHandle, FlashFile& vFound);

    /// What the command module does to run a program: finds the file and holds a read handle
    /// on it while the program runs, which keeps the file from being deleted. 0x86 for a file
    /// not written linear.
    std::uint8_t holdProgram(const std::string& vName, std::uint8_t& vHandle);

    /// A whole file put in place by the world; false when the name is taken or space lacks.
    bool put(const std::string& vName, FileKind vKind, std::vector<std::uint8_t> vContents);
    /// The newest file whose name matches `vName` (a name or pattern), or nullptr.
    const FlashFile* find(const std::string& vName) const;
    /// The files in flash, oldest first; a data file's contents are the bytes written to it.
    std::vector<FlashFile> files() const;
    int openHandles() const;

private:
    enum class Use : std::uint8_t { Free, Read, Write, Find };

    struct StoredFile {
        FlashFile file;
        std::uint64_t order = 0;    ///< When it entered the file table; newer is larger.
        std::uint32_t dataSize = 0; ///< Bytes a reader gets: the size, or a data file's record.
        std::uint32_t sectors = 0;
    };

    struct Handle {
        Use use = Use::Free;
        std::uint64_t file = 0;   ///< The file read or written; a search's last match.
        std::string pattern;      ///< What a search looks for.
        std::size_t position = 0; ///< Read position.
        std::uint32_t left = 0;   ///< Bytes a write may still add.
        bool overflowed = false;
        std::optional<StoredFile> pending; ///< A non-data file until it is closed complete.
    };

    std::uint8_t takeHandle(const std::string& vName, std::uint8_t& vHandle);
    StoredFile* newest(const std::string& vPattern, std::uint64_t vOlderThan = UINT64_MAX);
    StoredFile* byOrder(std::uint64_t vOrder);
    bool isBeingWritten(const std::string& vName) const;
    bool isBusy(std::uint64_t vOrder, std::size_t vExcept) const;
    int writeBuffersInUse() const;
    std::uint32_t freeSectors() const;
    void insert(StoredFile vFile);

    std::vector<StoredFile> lFiles; // oldest first
    std::array<Handle, kHandles> lHandles;
    std::uint32_t lSectors = 0;
    std::uint64_t lNextOrder = 1;
};

/// Whether `vName` matches a search as the loader reads its pattern: a pattern holding `*.*`
/// matches everything; one holding `.*` matches names that start with what comes before its
/// `*`; one holding `*.` matches names that contain the 4 characters from its dot; any other
/// is a whole name. Case never matters.
bool matchesPattern(const std::string& vName, const std::string& vPattern);

} // namespace Sim
