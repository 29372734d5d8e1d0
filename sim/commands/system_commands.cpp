#include "commands/system_commands.h"

#include "commands/program_commands.h"
#include "commands/reply_bytes.h"
#include "firmware/brick_menu.h"
#include "firmware/module_io_maps.h"
#include "firmware/port_map_sync.h"
#include "protocol/bytes.h"
#include <ostrel/opcodes.h>
#include <ostrel/outcome.h>

#include <algorithm>
#include <cstring>

namespace Sim {
namespace {

namespace Op = Ostrel::Op;
using Ostrel::Bytes::putS32;
using Ostrel::Bytes::putU16;
using Ostrel::Bytes::u16;
using Ostrel::Bytes::u32;

constexpr std::uint8_t kBoot = 0x97;
constexpr std::uint8_t kGetBluetoothAddress = 0x9A;
constexpr std::uint8_t kCropDataFile = 0x8D;
constexpr std::uint8_t kDeleteUserFlash = 0xA0;
constexpr std::uint8_t kBluetoothFactoryReset = 0xA4;

using Comm::BrickStatus::kIllegalFileName;
using Comm::BrickStatus::kModuleNotFound;
using Comm::BrickStatus::kNoMoreHandles;
using Comm::BrickStatus::kOutOfBoundary;
using Comm::BrickStatus::kSuccess;
using Comm::BrickStatus::kUndefinedError;

void putName(std::uint8_t* vField, const std::string& vName) {
    std::copy_n(vName.begin(), std::min(vName.size(), Op::kFileNameField), vField);
}

// The command module writes the kinds it runs or loads from flash linear, and keeps them out
// of data files: any name holding one of their extensions.
bool isSystemFileName(const std::string& vName) {
    std::string lUpper = vName;
    std::transform(lUpper.begin(), lUpper.end(), lUpper.begin(), [](char vChar) {
        return vChar >= 'a' && vChar <= 'z' ? static_cast<char>(vChar - 'a' + 'A') : vChar;
    });
    return lUpper.find(".RXE") != std::string::npos || lUpper.find(".SYS") != std::string::npos ||
           lUpper.find(".RTM") != std::string::npos;
}

class SystemAnswerer {
public:
    SystemAnswerer(BrickState& vState, std::chrono::microseconds vNow, const std::uint8_t* vIn)
        : lState(vState), lNow(vNow), lIn(vIn) {}

    std::size_t answer(std::uint8_t* vReply) {
        const std::uint8_t lOpcode = lIn[1];
        switch (lOpcode) {
        case Op::kOpenRead: return openRead(ReplyBytes(vReply, lOpcode, 8));
        case Op::kOpenWrite:
            return openWrite(ReplyBytes(vReply, lOpcode, 4),
                             isSystemFileName(name()) ? FileKind::Linear : FileKind::Plain);
        case Op::kOpenWriteLinear:
            return openWrite(ReplyBytes(vReply, lOpcode, 4), FileKind::Linear);
        case Op::kOpenWriteData: return openWriteData(ReplyBytes(vReply, lOpcode, 4));
        case Op::kOpenAppendData: return openAppend(ReplyBytes(vReply, lOpcode, 8));
        case Op::kRead: return read(vReply);
        case Op::kWrite: return write(ReplyBytes(vReply, lOpcode, 6));
        case Op::kClose: return close(ReplyBytes(vReply, lOpcode, 4));
        case kCropDataFile: return crop(ReplyBytes(vReply, lOpcode, 4));
        case Op::kDelete: return remove(ReplyBytes(vReply, lOpcode, 23));
        case Op::kFindFirst: return findFirst(ReplyBytes(vReply, lOpcode, 28));
        case Op::kFindNext: return findNext(ReplyBytes(vReply, lOpcode, 28));
        case Op::kRequestFirstModule: return firstModule(ReplyBytes(vReply, lOpcode, 34));
        case Op::kRequestNextModule: return nextModule(ReplyBytes(vReply, lOpcode, 34));
        case Op::kCloseModuleHandle: return closeModule(ReplyBytes(vReply, lOpcode, 4));
        case Op::kReadIoMap: return readIoMap(vReply);
        case Op::kWriteIoMap: return writeIoMap(ReplyBytes(vReply, lOpcode, 9));
        // The virtual brick has no firmware to download and no Bluetooth settings to reset:
        // it answers both as a brick does over Bluetooth, where the firmware refuses them.
        case kBoot: return ReplyBytes(vReply, lOpcode, 7).status(kUndefinedError);
        case kBluetoothFactoryReset: return ReplyBytes(vReply, lOpcode, 3).status(kUndefinedError);
        case kDeleteUserFlash:
            lState.flash.eraseAll();
            return ReplyBytes(vReply, lOpcode, 3).status(kSuccess);
        case kGetBluetoothAddress: return bluetoothAddress(ReplyBytes(vReply, lOpcode, 10));
        case Op::kPollCommandLength: return pollLength(ReplyBytes(vReply, lOpcode, 5));
        case Op::kPollCommand: return poll(vReply);
        default: return unknown(vReply);
        }
    }

private:
    FlashFileSystem& flash() { return lState.flash; }
    std::size_t replyRoom() const { return bufferSize(lState.channel); }
    std::string name() const { return nameFieldAt(lIn + 2); }

    std::size_t openRead(ReplyBytes vReply) {
        std::uint8_t lHandle = 0;
        std::uint32_t lSize = 0;
        const std::uint8_t lStatus = flash().openRead(name(), lHandle, lSize);
        *vReply.at(3) = lHandle;
        putS32(vReply.at(4), static_cast<std::int32_t>(lSize));
        return vReply.status(lStatus);
    }

    std::size_t openWrite(ReplyBytes vReply, FileKind vKind) {
        std::uint8_t lHandle = 0;
        const std::uint8_t lStatus = flash().openWrite(name(), u32(lIn + 22), vKind, lHandle);
        *vReply.at(3) = lHandle;
        return vReply.status(lStatus);
    }

    std::size_t openWriteData(ReplyBytes vReply) {
        if (isSystemFileName(name())) {
            return vReply.status(kIllegalFileName);
        }
        return openWrite(vReply, FileKind::Data);
    }

    std::size_t openAppend(ReplyBytes vReply) {
        std::uint8_t lHandle = 0;
        std::uint32_t lSpace = 0;
        const std::uint8_t lStatus = flash().openAppend(name(), lHandle, lSpace);
        *vReply.at(3) = lHandle;
        putS32(vReply.at(4), static_cast<std::int32_t>(lSpace));
        return vReply.status(lStatus);
    }

    // The reply is as long as the count asked for (as far as the link carries), with the
    // count field saying what was asked and zeros past the end of the file.
    std::size_t read(std::uint8_t* vReply) {
        const std::size_t lAsked = u16(lIn + 3);
        const std::size_t lCarried = std::min(lAsked, replyRoom() - 6);
        ReplyBytes lReply(vReply, Op::kRead, 6 + lCarried);
        std::size_t lRead = 0;
        const std::uint8_t lStatus = flash().read(lIn[2], lCarried, lReply.at(6), lRead);
        *lReply.at(3) = lIn[2];
        putU16(lReply.at(4), static_cast<unsigned int>(lAsked));
        return lReply.status(lStatus);
    }

    std::size_t write(ReplyBytes vReply) {
        // The data is whatever follows the handle in the telegram.
        std::size_t lWritten = 0;
        const std::uint8_t lStatus = flash().write(
            lIn[2], lIn + 3,
            lState.telegramLength - std::min<std::size_t>(lState.telegramLength, 3), lWritten);
        *vReply.at(3) = lIn[2];
        putU16(vReply.at(4), static_cast<unsigned int>(lWritten));
        return vReply.status(lStatus);
    }

    std::size_t close(ReplyBytes vReply) {
        *vReply.at(3) = lIn[2];
        return vReply.status(flash().close(lIn[2]));
    }

    std::size_t crop(ReplyBytes vReply) {
        *vReply.at(3) = lIn[2];
        return vReply.status(flash().closeAndCrop(lIn[2]));
    }

    std::size_t remove(ReplyBytes vReply) {
        putName(vReply.at(3), name());
        return vReply.status(flash().remove(name()));
    }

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

    // The loader keeps one module search, whose handle byte is always 0. It goes on from
    // where it stood whether or not it was opened or has been closed, and stays taken after
    // it found nothing until CLOSE MODULE HANDLE.
    std::size_t nextModuleMatch(ReplyBytes& vReply) {
        const FirmwareModule* lModules = firmwareModules();
        while (lState.moduleSearchNext < firmwareModuleCount()) {
            const FirmwareModule& lModule = lModules[lState.moduleSearchNext++];
            if (matchesPattern(lModule.name, lState.moduleSearchPattern)) {
                putName(vReply.at(4), lModule.name);
                putS32(vReply.at(24), static_cast<std::int32_t>(lModule.id));
                putU16(vReply.at(32), lModule.ioMapSize);
                return vReply.status(kSuccess);
            }
        }
        return vReply.status(kModuleNotFound);
    }

    std::size_t firstModule(ReplyBytes vReply) {
        if (lState.moduleSearchOpen) {
            return vReply.status(kNoMoreHandles);
        }
        lState.moduleSearchOpen = true;
        lState.moduleSearchPattern = name();
        lState.moduleSearchNext = 0;
        return nextModuleMatch(vReply);
    }

    std::size_t nextModule(ReplyBytes vReply) { return nextModuleMatch(vReply); }

    std::size_t closeModule(ReplyBytes vReply) {
        lState.moduleSearchOpen = false;
        return vReply.status(kSuccess);
    }

    // The reply is as long as the count asked for (as far as the link carries), with the
    // count field saying what was read: 0 for an unknown module or a range beyond the map.
    std::size_t readIoMap(std::uint8_t* vReply) {
        const std::uint32_t lId = u32(lIn + 2);
        const std::size_t lOffset = u16(lIn + 6);
        const std::size_t lCount = std::min<std::size_t>(u16(lIn + 8), replyRoom() - 9);
        ReplyBytes lReply(vReply, Op::kReadIoMap, 9 + lCount);
        putS32(lReply.at(3), static_cast<std::int32_t>(lId));
        const FirmwareModule* lModule = firmwareModule(lId);
        if (lModule == nullptr) {
            return lReply.status(kModuleNotFound);
        }
        if (lOffset + lCount > lModule->ioMapSize) {
            return lReply.status(kOutOfBoundary);
        }
        if (lId == kDisplayModule) {
            refreshScreen(lState);
        }
        layOutPortMap(lState, lId, lNow);
        layOutModuleMap(lState, lId);
        std::vector<std::uint8_t>& lMap = ioMapOf(lState, *lModule);
        if (lId == kCommandModule) {
            // The firmware counts milliseconds since it started, wrapping at 2^32.
            const auto lTick =
                std::chrono::duration_cast<std::chrono::milliseconds>(lState.modelTime);
            putS32(lMap.data() + kCommandTickOffset,
                   Ostrel::Bytes::signed32(static_cast<std::uint32_t>(lTick.count())));
            publishProgramStatus(lState, lMap);
        }
        std::copy_n(lMap.begin() + static_cast<std::ptrdiff_t>(lOffset), lCount, lReply.at(9));
        putU16(lReply.at(7), static_cast<unsigned int>(lCount));
        return lReply.status(kSuccess);
    }

    // The count is taken as sent; the data is read from the receive buffer after the 10-byte
    // head, where bytes an earlier telegram left stand in for any the telegram lacks.
    std::size_t writeIoMap(ReplyBytes vReply) {
        const std::uint32_t lId = u32(lIn + 2);
        const std::size_t lOffset = u16(lIn + 6);
        const std::size_t lCount = std::min<std::size_t>(u16(lIn + 8), replyRoom() - 10);
        putS32(vReply.at(3), static_cast<std::int32_t>(lId));
        const FirmwareModule* lModule = firmwareModule(lId);
        if (lModule == nullptr) {
            return vReply.status(kModuleNotFound);
        }
        if (lOffset + lCount > lModule->ioMapSize) {
            return vReply.status(kOutOfBoundary);
        }
        if (lId == kDisplayModule) {
            refreshScreen(lState); // what the host draws goes over what the brick shows
        }
        layOutPortMap(lState, lId, lNow);
        layOutModuleMap(lState, lId);
        std::vector<std::uint8_t>& lMap = ioMapOf(lState, *lModule);
        std::copy_n(lIn + 10, lCount, lMap.begin() + static_cast<std::ptrdiff_t>(lOffset));
        putU16(vReply.at(7), static_cast<unsigned int>(lCount));
        if (isPortModule(lId)) {
            takePortMap(lState, lId, lNow);
        }
        takeModuleMap(lState, lId);
        if (lId == kUiModule) {
            takeInsertedButton(lState, lState.modelTime);
        }
        return vReply.status(kSuccess);
    }

    std::size_t bluetoothAddress(ReplyBytes vReply) {
        std::copy(lState.bluetoothAddress.begin(), lState.bluetoothAddress.end(), vReply.at(3));
        return vReply.status(kSuccess);
    }

    // No program the virtual brick runs fills the poll buffers, so they are always empty:
    // buffer 0 is the USB poll buffer, any other number the high-speed port's.
    std::size_t pollLength(ReplyBytes vReply) {
        *vReply.at(3) = lIn[2];
        return vReply.status(kSuccess);
    }

    // The reply carries as many bytes as were asked for, zeros past what waited; a count the
    // link cannot carry is refused. Over Bluetooth the firmware keeps room for the two length
    // bytes as well, although they are not part of the reply.
    std::size_t poll(std::uint8_t* vReply) {
        const std::size_t lAsked = lIn[3];
        const std::size_t lHead = lState.channel == Channel::Bluetooth ? 7 : 5;
        if (lAsked > replyRoom() - lHead) {
            ReplyBytes lReply(vReply, Op::kPollCommand, 5);
            *lReply.at(3) = lIn[2];
            return lReply.status(kUndefinedError);
        }
        ReplyBytes lReply(vReply, Op::kPollCommand, 5 + lAsked);
        *lReply.at(3) = lIn[2];
        return lReply.status(kSuccess);
    }

    // The firmware leaves the reply's length at the request's and its bytes as they were in
    // its output buffer; these are zeros.
    std::size_t unknown(std::uint8_t* vReply) {
        const std::size_t lLength = std::min(lState.telegramLength + 2, replyRoom());
        return ReplyBytes(vReply, lIn[1], lLength).status(kSuccess);
    }

    BrickState& lState;
    std::chrono::microseconds lNow;
    const std::uint8_t* lIn;
};

} // namespace

std::size_t answerSystemCommand(BrickState& vState, std::chrono::microseconds vNow,
                                const std::uint8_t* vIn, std::uint8_t* vReply) {
    return SystemAnswerer(vState, vNow, vIn).answer(vReply);
}

} // namespace Sim
