#pragma once

#include <ostrel/export.h>

#include <ostrel/serial_communication.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ostrel {

/// One file in a brick's flash.
struct FileEntry {
    std::string name;
    std::uint32_t size = 0;
};

/// Told after each chunk of a transfer: bytes done so far and bytes in all.
using TransferProgress = std::function<void(std::size_t vDone, std::size_t vTotal)>;

/// How an upload is written into flash.
enum class FileLayout {
    Automatic, ///< Linear for the kinds the brick runs (.rxe, .ric, .sys, .rtm), else Plain.
    Linear,    ///< OPEN WRITE LINEAR: one unbroken stretch of flash, as programs need.
    Plain,     ///< OPEN WRITE: a file the brick may scatter over flash.
    Data,      ///< OPEN WRITE DATA: a data-log file a program can append to.
};

/// The file system of one brick: list, upload, download and delete files.
///
/// Names are checked before anything is sent (see fileNameProblem()); a refused name is a
/// false or empty result with lastOutcome() code BadRequest. A brick holds at most 16 open
/// handles, so every call closes the handles it opened on every path, failures included; an
/// upload that fails after its file was opened also deletes the half-written file. Why a call
/// failed is in the transport's lastOutcome(), with the brick's status byte (0x87 file not
/// found, 0x8F file exists, 0x82 no space, 0x81 no more handles).
///
/// Transfers allocate (file lists and contents); nothing else does.
///
/// Thread safety: as the transport it shares; one BrickFiles per thread and transport.
class OSTREL_API BrickFiles {
public:
    explicit BrickFiles(std::shared_ptr<Comm::SerialCommunication> vCommunication);

    /// The files matching `vPattern` (`*.*`, `name.*`, `*.ext` or a full name); an empty list
    /// when none does. nullopt when the pattern is refused or the brick could not be asked.
    std::optional<std::vector<FileEntry>> list(const std::string& vPattern = "*.*");

    /// Writes `vContents` as a new file `vName`, in chunks as large as the link carries (61
    /// bytes over USB and TCP, 125 over Bluetooth; see SerialCommunication::maxTelegramSize()).
    /// Fails with 0x8F when a file of that name exists (remove() it first to replace it).
    bool upload(const std::string& vName, const std::vector<std::uint8_t>& vContents,
                const TransferProgress& vProgress = {}, FileLayout vLayout = FileLayout::Automatic);

    /// The whole file, read in chunks as large as the link carries (58 bytes over USB and TCP,
    /// 122 over Bluetooth); nullopt when it cannot be read.
    std::optional<std::vector<std::uint8_t>> download(const std::string& vName,
                                                      const TransferProgress& vProgress = {});

    /// Deletes the file; fails with 0x87 when there is none of that name.
    bool remove(const std::string& vName);

private:
    std::shared_ptr<Comm::SerialCommunication> lCommunication;
};

} // namespace Ostrel
