// A program's files: the system calls that open, read, write, close, rename and delete files
// in the brick's flash, answering with the loader's status as the firmware does.
#include "vm/program.h"

#include "firmware/brick_state.h"

#include <ostrel/outcome.h>

#include <algorithm>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

// The numbers must stay as they are, since systemCall hands its call number on unchanged. It sends
// every number up to its kFileDelete (8) here, so kDelete has to remain the highest and equal to
// that bound.
enum FileCall : std::uint16_t {
    kOpenRead = 0,
    kOpenWrite = 1,
    kOpenAppend = 2,
    kRead = 3,
    kWrite = 4,
    kClose = 5,
    kResolveHandle = 6,
    kRename = 7,
    kDelete = 8,
};

// This works as a "not found" mark only while lFileModes has at most 255 slots; a slot 255 would
// look the same.
constexpr std::uint8_t kNotAHandle = 0xFF;

// The loader's status word: its status byte in the high byte, as a program reads it.
std::uint32_t loaderStatus(std::uint8_t vStatus) { return std::uint32_t{vStatus} << 8; }

} // namespace

// Each call checks its argument shapes before it touches anything and returns kErrInstr when they
// don't fit. A refusal by the file system is no such error: it goes into argument 0 for the
// program to read, and the call still returns kGo.
int Program::fileCall(BrickState& vState, std::uint16_t vCall, const std::uint16_t* vArg,
                      std::size_t vCount) {
    FlashFileSystem& lFlash = vState.flash;
    const auto lName = [&](std::size_t vIndex) { return std::string(cString(vArg[vIndex])); };
    // Notes an opened file under its handle, so that kResolveHandle can find it by name and
    // closeFiles can find what is still open. A mode of 0 marks a free slot; a failed open leaves
    // the table as it was.
    const auto lRemember = [&](std::uint8_t vStatus, std::uint8_t vHandle, char vMode,
                               const std::string& vName) {
        if (vStatus == Comm::BrickStatus::kSuccess && vHandle < lFileModes.size()) {
            lFileModes[vHandle] = vMode;
            lFileNames[vHandle] = vName;
        }
    };
    switch (vCall) {
    case kOpenRead:
    case kOpenWrite:
    case kOpenAppend: {
        if (!shaped(vArg, vCount, "ssas")) {
            return kErrInstr;
        }
        const std::string lFile = lName(2);
        std::uint8_t lHandle = 0;
        // For kOpenWrite this is the size asked for and the argument stays as the program set it;
        // for the other two the argument is overwritten with lSize after the open.
        std::uint32_t lSize = get(vArg[3]);
        std::uint8_t lStatus = 0;
        if (vCall == kOpenRead) {
            lStatus = lFlash.openRead(lFile, lHandle, lSize);
            set(vArg[3], lSize);
        } else if (vCall == kOpenWrite) {
            // A program's new file is a data file: it can be appended to later.
            lStatus = lFlash.openWrite(lFile, lSize, FileKind::Data, lHandle);
        } else {
            lStatus = lFlash.openAppend(lFile, lHandle, lSize);
            set(vArg[3], lSize);
        }
        // An append is remembered as 'w' too, so kResolveHandle later reports such a handle as a
        // writing one.
        lRemember(lStatus, lHandle, vCall == kOpenRead ? 'r' : 'w', lFile);
        set(vArg[0], loaderStatus(lStatus));
        set(vArg[1], lHandle);
        return kGo;
    }
    case kRead: {
        if (!shaped(vArg, vCount, "ssas")) {
            return kErrInstr;
        }
        // The buffer is sized to what is asked for and a NUL, whatever comes.
        const std::uint32_t lWanted = get(vArg[3]);
        // The extra byte holds the NUL. A request for 10 bytes makes an array of 11; if 4 arrive,
        // the NUL goes to index 4, argument 3 becomes 4 and the array keeps its length of 11.
        const int lSized = resize(vArg[2], 0, lWanted + 1);
        if (lSized != kNoError) {
            return lSized;
        }
        // Looked up after the resize, so the offset is the one the resized array has.
        const DopeVector& lBuffer = lVectors[vectorOf(vArg[2])];
        if (lBuffer.elementSize != 1) {
            return kErrArg;
        }
        std::uint8_t* lBytes = lMemory.data() + lBuffer.offset;
        std::size_t lRead = 0;
        const std::uint8_t lStatus =
            lFlash.read(static_cast<std::uint8_t>(get(vArg[1])), lWanted, lBytes, lRead);
        lBytes[lRead] = 0;
        set(vArg[3], static_cast<std::uint32_t>(lRead));
        set(vArg[0], loaderStatus(lStatus));
        return kGo;
    }
    case kWrite: {
        if (!shaped(vArg, vCount, "ssas")) {
            return kErrInstr;
        }
        // No more than the buffer holds, where the brick would read on past its end.
        const DopeVector& lBuffer = lVectors[vectorOf(vArg[2])];
        // The count is in elements, so the element size turns it into bytes: an array of 10
        // two-byte elements allows 20, and a request for 50 is cut to 20. Argument 3 then tells
        // how many were written.
        const std::size_t lCount =
            std::min<std::size_t>(get(vArg[3]), std::size_t{lBuffer.count} * lBuffer.elementSize);
        std::size_t lWritten = 0;
        const std::uint8_t lStatus =
            lFlash.write(static_cast<std::uint8_t>(get(vArg[1])), lMemory.data() + lBuffer.offset,
                         lCount, lWritten);
        set(vArg[3], static_cast<std::uint32_t>(lWritten));
        set(vArg[0], loaderStatus(lStatus));
        return kGo;
    }
    case kClose: {
        if (!shaped(vArg, vCount, "ss")) {
            return kErrInstr;
        }
        const std::uint32_t lHandle = get(vArg[1]);
        // Tested on the full value, before the cast to a byte: 256 would otherwise turn into
        // handle 0 and close another file.
        if (lHandle >= lFileModes.size()) {
            set(vArg[0], loaderStatus(Comm::BrickStatus::kIllegalHandle));
            return kGo;
        }
        set(vArg[0], loaderStatus(lFlash.close(static_cast<std::uint8_t>(lHandle))));
        // The slot is freed whatever the close answered, so closeFiles passes over this handle.
        lFileModes[lHandle] = 0;
        lFileNames[lHandle].clear();
        return kGo;
    }
    case kResolveHandle: {
        if (!shaped(vArg, vCount, "sssa")) {
            return kErrInstr;
        }
        const std::string lFile = lName(3);
        std::uint8_t lHandle = kNotAHandle;
        // The lowest open handle with exactly this name wins. Argument 2, the writing flag, is set
        // only on a match and otherwise keeps its old value.
        for (std::size_t lEach = 0; lEach < lFileModes.size(); ++lEach) {
            if (lFileModes[lEach] != 0 && lFileNames[lEach] == lFile) {
                lHandle = static_cast<std::uint8_t>(lEach);
                set(vArg[2], lFileModes[lEach] == 'w' ? 1 : 0);
                break;
            }
        }
        set(vArg[0], lHandle == kNotAHandle ? loaderStatus(Comm::BrickStatus::kHandleAlreadyClosed)
                                            : loaderStatus(Comm::BrickStatus::kSuccess));
        set(vArg[1], lHandle);
        return kGo;
    }
    case kRename:
        if (!shaped(vArg, vCount, "saa")) {
            return kErrInstr;
        }
        set(vArg[0], loaderStatus(lFlash.rename(lName(1), lName(2))));
        return kGo;
    case kDelete:
        if (!shaped(vArg, vCount, "sa")) {
            return kErrInstr;
        }
        set(vArg[0], loaderStatus(lFlash.remove(lName(1))));
        return kGo;
    default: return kErrInstr;
    }
}

// Goes through the slots still marked open, those opened for reading included. Clearing the mode
// makes a second call do nothing; the names may stay, since a slot with mode 0 is skipped wherever
// names are compared.
void Program::closeFiles(BrickState& vState) {
    for (std::size_t lHandle = 0; lHandle < lFileModes.size(); ++lHandle) {
        if (lFileModes[lHandle] != 0) {
            vState.flash.closeAndCrop(static_cast<std::uint8_t>(lHandle));
            lFileModes[lHandle] = 0;
        }
    }
}

} // namespace Vm
} // namespace Sim
