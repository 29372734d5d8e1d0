/*
 * Answers one system command by reading its fields at fixed offsets in the telegram, acting on the
 * brick's flash, module table or IO maps, and building the reply in place. An answerer lives for a
 * single telegram: it picks a handler by opcode, hands it a reply of that command's fixed length,
 * and the handler fills in the fields and ends by setting the status. What lasts between telegrams
 * is in BrickState: the flash handles, which serve file work and module searches alike, and the IO
 * map contents. The state's telegramLength must already describe this telegram, since the two
 * write commands work out from it how much data they carry.
 */
#include "system_commands.h"

#include "brick_menu.h"
#include "protocol/bytes.h"
#include "protocol/opcodes.h"
#include "reply_bytes.h"

#include <algorithm>
#include <cstring>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;
using Ostrel::Bytes::putS32;
using Ostrel::Bytes::putU16;
using Ostrel::Bytes::u16;
using Ostrel::Bytes::u32;
using Use = FlashFileSystem::Use;

constexpr std::uint8_t kSuccess = 0x00;
constexpr std::uint8_t kUndefinedError = 0x8A;
constexpr std::uint8_t kModuleNotFound = 0x90;
constexpr std::uint8_t kOutOfBounds = 0x91;
constexpr std::uint8_t kIllegalHandle = 0x93;

// One firmware module as the host sees it. The id is also the key under which the state stores the
// module's IO map.
struct Module {
    const char* name;
    std::uint32_t id;
    std::uint32_t size;
    // The length given to the module's IO map and the limit for offsets into it. For the display,
    // 1132 bytes less the 800 of the screen put the first screen byte at offset 332.
    std::uint16_t ioMapSize;
};

// Firmware 1.29's modules; the display's IO map ends with the screen, 8 pages of 100 bytes.
constexpr Module kModules[] = {
    {"Command.mod", 0x00010001, 37356, 188}, {"Output.mod", 0x00020001, 4508, 96},
    {"Input.mod", 0x00030001, 6312, 160},    {"Button.mod", 0x00040001, 1224, 36},
    {"Comm.mod", 0x00050001, 24356, 1520},   {"IOCtrl.mod", 0x00060001, 460, 4},
    {"Led.mod", 0x00070001, 208, 4},         {"Sound.mod", 0x00080001, 3344, 56},
    {"Loader.mod", 0x00090001, 14696, 64},   {"Ui.mod", 0x000C0001, 25428, 52},
    {"LowSpeed.mod", 0x000B0001, 5740, 140}, {"Display.mod", 0x000A0001, 6160, 1132},
};

// With the 6 bytes before the data this makes a reply of 64 bytes, the same total as 9 + 55 for an
// IO map read. Raising either limit lengthens its reply beyond 64.
constexpr std::size_t kMaxReadData = 58;
constexpr std::size_t kMaxIoMapData = 55; // what follows a READ IO MAP reply's header

// Copies at most one character less than the field holds, so a long name is cut and the field's
// last byte is left alone. No terminator is written: the bytes after the name must already be zero
// in the reply.
void putName(std::uint8_t* vField, const std::string& vName) {
    std::copy_n(vName.begin(), std::min(vName.size(), Op::kFileNameField - 1), vField);
}

// Finds a module by its exact id, or gives nullptr. The pointer leads into the constant table, so
// it stays valid and nobody has to free it.
const Module* moduleById(std::uint32_t vId) {
    for (const Module& lModule : kModules) {
        if (lModule.id == vId) {
            return &lModule;
        }
    }
    return nullptr;
}

class SystemAnswerer {
public:
    SystemAnswerer(BrickState& vState, const std::uint8_t* vIn) : lState(vState), lIn(vIn) {}

    std::size_t answer(std::uint8_t* vReply) {
        // Byte 0 is the telegram's type, so the opcode is byte 1 and the arguments start at byte
        // 2.
        const std::uint8_t lOpcode = lIn[1];
        switch (lOpcode) {
        case Op::kOpenRead: return openRead(ReplyBytes(vReply, lOpcode, 8));
        case Op::kOpenWrite: return openWrite(ReplyBytes(vReply, lOpcode, 4), FileKind::Plain);
        case Op::kOpenWriteLinear:
            return openWrite(ReplyBytes(vReply, lOpcode, 4), FileKind::Linear);
        case Op::kOpenWriteData: return openWrite(ReplyBytes(vReply, lOpcode, 4), FileKind::Data);
        case Op::kOpenAppendData: return openAppend(ReplyBytes(vReply, lOpcode, 8));
        // The length is that of a full read however few bytes come back; the count in bytes 4 and
        // 5 tells the host how many of them are data.
        case Op::kRead: return read(ReplyBytes(vReply, lOpcode, 6 + kMaxReadData));
        case Op::kWrite: return write(ReplyBytes(vReply, lOpcode, 6));
        case Op::kClose: return close(ReplyBytes(vReply, lOpcode, 4));
        case Op::kDelete: return remove(ReplyBytes(vReply, lOpcode, 23));
        case Op::kFindFirst: return findFirst(ReplyBytes(vReply, lOpcode, 28));
        case Op::kFindNext: return findNext(ReplyBytes(vReply, lOpcode, 28));
        case Op::kRequestFirstModule: return firstModule(ReplyBytes(vReply, lOpcode, 34));
        case Op::kRequestNextModule: return nextModule(ReplyBytes(vReply, lOpcode, 34));
        case Op::kCloseModuleHandle: return closeModule(ReplyBytes(vReply, lOpcode, 4));
        case Op::kReadIoMap: return readIoMap(ReplyBytes(vReply, lOpcode, 9 + kMaxIoMapData));
        case Op::kWriteIoMap: return writeIoMap(ReplyBytes(vReply, lOpcode, 9));
        case Op::kPollCommandLength: return pollLength(ReplyBytes(vReply, lOpcode, 5));
        case Op::kPollCommand: return poll(ReplyBytes(vReply, lOpcode, 6));
        default: return 0;
        }
    }

private:
    FlashFileSystem& flash() { return lState.flash; }
    // The commands that carry a name have it right after the opcode, at byte 2.
    std::string name() const { return nameFieldAt(lIn + 2); }

    std::size_t openRead(ReplyBytes vReply) {
        // Both start at zero so that the reply has defined values even if the open fails without
        // setting them.
        std::uint8_t lHandle = 0;
        std::uint32_t lSize = 0;
        const std::uint8_t lStatus = flash().openRead(name(), lHandle, lSize);
        *vReply.at(3) = lHandle;
        putS32(vReply.at(4), static_cast<std::int32_t>(lSize));
        return vReply.status(lStatus);
    }

    std::size_t openWrite(ReplyBytes vReply, FileKind vKind) {
        std::uint8_t lHandle = 0;
        // The size to reserve follows the 20-byte name field: 2 + 20 = 22.
        const std::uint8_t lStatus = flash().openWrite(name(), u32(lIn + 22), vKind, lHandle);
        *vReply.at(3) = lHandle;
        return vReply.status(lStatus);
    }

    std::size_t openAppend(ReplyBytes vReply) {
        std::uint8_t lHandle = 0;
        std::uint32_t lSpace = 0;
        const std::uint8_t lStatus = flash().openAppend(name(), lHandle, lSpace);
        *vReply.at(3) = lHandle;
        putS32(vReply.at(4), static_cast<std::int32_t>(lSpace));
        return vReply.status(lStatus);
    }

    std::size_t read(ReplyBytes vReply) {
        std::size_t lRead = 0;
        // A larger request is shortened, not refused: asked for 100 bytes, the brick reads at most
        // 58, and the host has to ask again for the rest.
        const std::size_t lWanted = std::min<std::size_t>(u16(lIn + 3), kMaxReadData);
        // The file system writes straight into the reply's data area, so the limit on lWanted is
        // also what keeps it inside the reply.
        const std::uint8_t lStatus = flash().read(lIn[2], lWanted, vReply.at(6), lRead);
        *vReply.at(3) = lIn[2];
        putU16(vReply.at(4), static_cast<unsigned int>(lRead));
        return vReply.status(lStatus);
    }

    std::size_t write(ReplyBytes vReply) {
        // The data is whatever follows the handle in the telegram.
        std::size_t lWritten = 0;
        // The three head bytes are type, opcode and handle, so a telegram of 64 bytes carries 61
        // of data. Subtracting the smaller of length and 3 gives 0 for a shorter telegram, where a
        // plain subtraction of unsigned values would wrap to a huge count.
        const std::uint8_t lStatus = flash().write(
            lIn[2], lIn + 3,
            lState.telegramLength - std::min<std::size_t>(lState.telegramLength, 3), lWritten);
        *vReply.at(3) = lIn[2];
        // Reports what the file system took, which the host must compare with what it sent.
        putU16(vReply.at(4), static_cast<unsigned int>(lWritten));
        return vReply.status(lStatus);
    }

    std::size_t close(ReplyBytes vReply) {
        *vReply.at(3) = lIn[2];
        return vReply.status(flash().close(lIn[2]));
    }

    std::size_t remove(ReplyBytes vReply) {
        // The name is echoed whether or not the file could be deleted; the status alone tells the
        // outcome.
        const std::string lName = name();
        putName(vReply.at(3), lName);
        return vReply.status(flash().remove(lName));
    }

    // Shared ending of both file searches. The name and size are filled in on success alone, as
    // vFile holds no found file otherwise; the handle is reported either way.
    std::size_t found(ReplyBytes& vReply, std::uint8_t vHandle, const FlashFile& vFile,
                      std::uint8_t vStatus) {
        *vReply.at(3) = vHandle;
        if (vStatus == kSuccess) {
            putName(vReply.at(4), vFile.name);
            putS32(vReply.at(24), static_cast<std::int32_t>(vFile.size));
        }
        return vReply.status(vStatus);
    }

    std::size_t findFirst(ReplyBytes vReply) {
        std::uint8_t lHandle = 0;
        FlashFile lFile;
        const std::uint8_t lStatus = flash().findFirst(name(), lHandle, lFile);
        return found(vReply, lHandle, lFile, lStatus);
    }

    std::size_t findNext(ReplyBytes vReply) {
        FlashFile lFile;
        const std::uint8_t lStatus = flash().findNext(lIn[2], lFile);
        return found(vReply, lIn[2], lFile, lStatus);
    }

    // Moves a module search on to the next module that matches; false at the end.
    std::size_t nextModuleFrom(ReplyBytes& vReply, std::uint8_t vHandle) {
        // The flash file system keeps the pattern and position of the search under its handle.
        // lPosition points at that stored position, so advancing it here is what makes the next
        // telegram go on from there.
        std::string lPattern;
        std::size_t* lPosition = nullptr;
        *vReply.at(3) = vHandle;
        // Asking for the ModuleFind use turns down a handle that belongs to a file or a file
        // search.
        if (!flash().searchOf(vHandle, Use::ModuleFind, lPattern, lPosition)) {
            return vReply.status(kIllegalHandle);
        }
        while (*lPosition < std::size(kModules)) {
            // The position moves on before the match is tested, so a found module is not found
            // again. With a pattern that fits every name, the first call returns entry 0 and
            // leaves 1, and the next returns entry 1.
            const Module& lModule = kModules[(*lPosition)++];
            if (matchesPattern(lModule.name, lPattern)) {
                putName(vReply.at(4), lModule.name);
                putS32(vReply.at(24), static_cast<std::int32_t>(lModule.id));
                putS32(vReply.at(28), static_cast<std::int32_t>(lModule.size));
                putU16(vReply.at(32), lModule.ioMapSize);
                return vReply.status(kSuccess);
            }
        }
        // The position now stands at the table's end, so asking again gives the same answer. The
        // handle stays open here; firstModule closes its own, and otherwise the host has to close
        // it.
        return vReply.status(kModuleNotFound);
    }

    std::size_t firstModule(ReplyBytes vReply) {
        std::uint8_t lHandle = 0;
        // A non-zero status means that no handle was opened, so there is nothing to close on this
        // path.
        if (const std::uint8_t lStatus = flash().openHandle(Use::ModuleFind, name(), lHandle)) {
            return vReply.status(lStatus);
        }
        const std::size_t lLength = nextModuleFrom(vReply, lHandle);
        // nextModuleFrom returns a length, which is the same for success and failure, so the
        // outcome is read back from the reply's status byte. Without this close, a search that
        // finds nothing would keep its handle occupied.
        if (*vReply.at(2) != kSuccess) {
            flash().close(lHandle);
        }
        return lLength;
    }

    std::size_t nextModule(ReplyBytes vReply) { return nextModuleFrom(vReply, lIn[2]); }

    std::size_t closeModule(ReplyBytes vReply) {
        *vReply.at(3) = lIn[2];
        std::string lPattern;
        std::size_t* lPosition = nullptr;
        // The lookup is made just for its check: a handle of another use is answered with
        // kIllegalHandle and stays open. The pattern and position it yields are not needed.
        if (!flash().searchOf(lIn[2], Use::ModuleFind, lPattern, lPosition)) {
            return vReply.status(kIllegalHandle);
        }
        return vReply.status(flash().close(lIn[2]));
    }

    // The IO map of a module, and whether [offset, offset + count) lies within it.
    std::vector<std::uint8_t>* ioMap(std::uint32_t vId, std::size_t vOffset, std::size_t vCount,
                                     std::uint8_t& vStatus) {
        const Module* lModule = moduleById(vId);
        if (lModule == nullptr) {
            vStatus = kModuleNotFound;
            return nullptr;
        }
        // Both values come from 16-bit fields, so the sum cannot overflow. In the display's 1132
        // bytes, offset 1130 with 2 bytes fits and with 3 does not; a count of 0 at the very end
        // is accepted.
        if (vOffset + vCount > lModule->ioMapSize) {
            vStatus = kOutOfBounds;
            return nullptr;
        }
        // The first access creates the map, and resize fills it with zeros; later calls find the
        // size already right and keep what was written. Coming after both checks, this adds no
        // entry for an unknown id.
        auto& lMap = lState.ioMaps[vId];
        lMap.resize(lModule->ioMapSize, 0);
        vStatus = kSuccess;
        return &lMap;
    }

    std::size_t readIoMap(ReplyBytes vReply) {
        const std::uint32_t lId = u32(lIn + 2);
        const std::size_t lOffset = u16(lIn + 6);
        // Shortening comes before the bounds check, so 200 bytes asked for at offset 0 of the
        // display give 55. At offset 1100 the request still fails, as 1100 + 55 exceeds 1132.
        const std::size_t lCount = std::min<std::size_t>(u16(lIn + 8), kMaxIoMapData);
        putS32(vReply.at(3), static_cast<std::int32_t>(lId));
        std::uint8_t lStatus = kSuccess;
        // The display's map has to be brought up to date before it is copied, or the host would
        // read an older screen.
        if (lId == kDisplayModule) {
            refreshScreen(lState);
        }
        if (auto* lMap = ioMap(lId, lOffset, lCount, lStatus)) {
            std::copy_n(lMap->begin() + static_cast<std::ptrdiff_t>(lOffset), lCount, vReply.at(9));
            // The count is set on success alone, while the id was echoed before the checks and is
            // there on failure too.
            putU16(vReply.at(7), static_cast<unsigned int>(lCount));
        }
        return vReply.status(lStatus);
    }

    std::size_t writeIoMap(ReplyBytes vReply) {
        const std::uint32_t lId = u32(lIn + 2);
        const std::size_t lOffset = u16(lIn + 6);
        // The data is what the telegram carries after its 10-byte head, at most.
        const std::size_t lCarried =
            lState.telegramLength - std::min<std::size_t>(lState.telegramLength, 10);
        // The count stated in the telegram is not enough by itself: if it says 50 and 20 bytes
        // follow the head, 20 are written and 20 reported.
        const std::size_t lCount = std::min<std::size_t>(u16(lIn + 8), lCarried);
        putS32(vReply.at(3), static_cast<std::int32_t>(lId));
        std::uint8_t lStatus = kSuccess;
        if (lId == kDisplayModule) {
            refreshScreen(lState); // what the host draws goes over what the brick shows
        }
        if (auto* lMap = ioMap(lId, lOffset, lCount, lStatus)) {
            std::copy_n(lIn + 10, lCount, lMap->begin() + static_cast<std::ptrdiff_t>(lOffset));
            putU16(vReply.at(7), static_cast<unsigned int>(lCount));
            // A write to the Ui map may have put a button press into it, so it is acted on at
            // once, after the bytes are in place. The answerer is given no clock time and uses the
            // one the state has reached.
            if (lId == kUiModule) {
                takeInsertedButton(lState, lState.modelTime);
            }
        }
        return vReply.status(lStatus);
    }

    // No program the virtual brick runs fills the poll buffers, so they are always empty.
    std::size_t pollLength(ReplyBytes vReply) {
        *vReply.at(3) = lIn[2];
        // Buffer numbers 0 and 1 are accepted; another number gets an error, with the number still
        // echoed.
        return vReply.status(lIn[2] <= 1 ? kSuccess : kUndefinedError);
    }

    std::size_t poll(ReplyBytes vReply) {
        *vReply.at(3) = lIn[2];
        // The buffer number is judged as in pollLength, and the reply has a fixed 6 bytes with no
        // command data after them.
        return vReply.status(lIn[2] <= 1 ? kSuccess : kUndefinedError);
    }

    BrickState& lState;
    // Borrowed for the one call. Handlers read their fields without looking at the telegram's
    // length, so the buffer must be readable as far as the command's last field, such as bytes 22
    // to 25 of an open for writing.
    const std::uint8_t* lIn;
};

} // namespace

// The caller must keep other threads away from vState meanwhile. For an unhandled opcode no
// ReplyBytes is built, so vReply is left untouched.
std::size_t answerSystemCommand(BrickState& vState, const std::uint8_t* vIn, std::uint8_t* vReply) {
    return SystemAnswerer(vState, vIn).answer(vReply);
}

} // namespace Sim
