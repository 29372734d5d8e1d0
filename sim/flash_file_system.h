#pragma once

#include <ostrel/sim/virtual_brick.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

/// The brick's flash and its 16 handles, as the firmware's loader keeps them. Every operation
/// answers with the loader's status byte (0x00 success, 0x81 no more handles, 0x87 file not
/// found, 0x8F file exists, ...). A new one holds the files a new brick comes with.
class FlashFileSystem {
public:
    static constexpr std::size_t kHandles = 16;

    /// What a handle is open for; searches over modules share the same 16 handles.
    enum class Use : std::uint8_t { Free, Read, Write, Find, ModuleFind };

    FlashFileSystem();

    std::uint32_t freeBytes() const;
    /// Resizes the flash so that `vBytes` are free with the files it holds now.
    void setFreeBytes(std::uint32_t vBytes);

    std::uint8_t openRead(const std::string& vName, std::uint8_t& vHandle, std::uint32_t& vSize);
    std::uint8_t openWrite(const std::string& vName, std::uint32_t vSize, FileKind vKind,
                           std::uint8_t& vHandle);
    /// Reopens a data file to add to it; `vSpace` is what is left of its size.
    std::uint8_t openAppend(const std::string& vName, std::uint8_t& vHandle, std::uint32_t& vSpace);
    /// Copies up to `vCount` bytes into `vData` (0x85 at the file's end).
    std::uint8_t read(std::uint8_t vHandle, std::size_t vCount, std::uint8_t* vData,
                      std::size_t& vRead);
    /// Writes what fits the size given at open (0x8E when not all of it does).
    std::uint8_t write(std::uint8_t vHandle, const std::uint8_t* vData, std::size_t vCount,
                       std::size_t& vWritten);
    std::uint8_t close(std::uint8_t vHandle);
    std::uint8_t remove(const std::string& vName);
    /// Opens a search (`*.*`, `name.*`, `*.ext` or a full name) and finds its first file.
    std::uint8_t findFirst(const std::string& vPattern, std::uint8_t& vHandle, FlashFile& vFound);
    std::uint8_t findNext(std::uint8_t vHandle, FlashFile& vFound);

    /// A handle for another kind of search; `vUse` must not be Free.
    std::uint8_t openHandle(Use vUse, const std::string& vPattern, std::uint8_t& vHandle);
    /// The pattern of an open search of kind `vUse` and where it stands (advanced by the caller).
    bool searchOf(std::uint8_t vHandle, Use vUse, std::string& vPattern, std::size_t*& vPosition);

    /// A whole file put in place by the world; false when the name is taken or space lacks.
    bool put(const std::string& vName, FileKind vKind, std::vector<std::uint8_t> vContents);
    const FlashFile* find(const std::string& vName) const;
    std::vector<FlashFile> files() const;
    int openHandles() const;

private:
    struct Handle {
        Use use = Use::Free;
        std::string target; ///< A file name or a search pattern.
        std::size_t position = 0;
    };

    std::uint32_t usedBytes() const;
    FlashFile* findFile(const std::string& vName);
    bool isOpen(const std::string& vName) const;
    Handle* handle(std::uint8_t vHandle, Use vUse);
    std::uint8_t freeHandle(std::uint8_t& vHandle) const;

    std::vector<FlashFile> lFiles;
    std::array<Handle, kHandles> lHandles;
    std::uint32_t lCapacity = 0;
};

/// Whether `vName` matches a search pattern: `*.*`, `name.*`, `*.ext` or the full name.
bool matchesPattern(const std::string& vName, const std::string& vPattern);

} // namespace Sim
