// A program's files: the system calls that open, read, write, close, rename and delete files
// in the brick's flash, answering with the loader's status as the firmware does.
#include "vm/system_calls.h"

#include "firmware/brick_state.h"
#include "vm/dataspace.h"
#include "vm/opcodes.h"

#include <ostrel/outcome.h>

#include <algorithm>
#include <cstring>

namespace Sim {
namespace Vm {
namespace {

// Doubles as the not-found mark and the handle value a program gets when it looks up a name that
// is not open.
constexpr std::uint8_t kNotAHandle = 0xFF;

// The loader's status word: its status byte in the high byte, as a program reads it.
std::uint32_t loaderStatus(std::uint8_t vStatus) { return std::uint32_t{vStatus} << 8; }

} // namespace

// The return value tells only of faults in the call itself. A refusal by the flash still returns
// kNoError and reaches the program through the status in vArg[0].
int SystemCalls::fileCall(Dataspace& vData, BrickState& vState, std::uint16_t vCall,
                          const std::uint16_t* vArg) {
    FlashFileSystem& lFlash = vState.flash;
    const auto lName = [&](std::size_t vIndex) { return std::string(vData.cString(vArg[vIndex])); };
    // Only a successful open claims a slot, so a failed one leaves the mode and name already
    // stored there alone. The bound check is needed because the handle is used as an index.
    const auto lRemember = [&](std::uint8_t vStatus, std::uint8_t vHandle, char vMode,
                               const std::string& vName) {
        if (vStatus == Comm::BrickStatus::kSuccess && vHandle < lFileModes.size()) {
            lFileModes[vHandle] = vMode;
            lFileNames[vHandle] = vName;
        }
    };
    switch (vCall) {
    case kFileOpenRead:
    case kFileOpenWrite:
    case kFileOpenAppend: {
        const std::string lFile = lName(2);
        std::uint8_t lHandle = 0;
        // An input for a new file, which is opened with this size. For read and append the flash's
        // answer replaces it and goes back into the same entry.
        std::uint32_t lSize = vData.get(vArg[3]);
        std::uint8_t lStatus = 0;
        if (vCall == kFileOpenRead) {
            lStatus = lFlash.openRead(lFile, lHandle, lSize);
            vData.set(vArg[3], lSize);
        } else if (vCall == kFileOpenWrite) {
            // A program's new file is a data file: it can be appended to later.
            lStatus = lFlash.openWrite(lFile, lSize, FileKind::Data, lHandle);
        } else {
            lStatus = lFlash.openAppend(lFile, lHandle, lSize);
            vData.set(vArg[3], lSize);
        }
        // Append is remembered as 'w' too, so resolving the name later reports both as writable.
        lRemember(lStatus, lHandle, vCall == kFileOpenRead ? 'r' : 'w', lFile);
        vData.set(vArg[0], loaderStatus(lStatus));
        vData.set(vArg[1], lHandle);
        return kNoError;
    }
    case kFileRead: {
        // The buffer is sized to what is asked for and a NUL, whatever comes.
        const std::uint32_t lWanted = vData.get(vArg[3]);
        const int lSized = vData.resize(vArg[2], 0, lWanted + 1);
        if (lSized != kNoError) {
            return lSized;
        }
        // Looked up after the resize, since resizing can move array storage and an earlier offset
        // could be stale.
        const ArrayVector& lBuffer = vData.vector(vData.vectorOf(vArg[2]));
        // Decoding checks that an argument is an array but not how wide its elements are. The
        // buffer has already been resized when this fails.
        if (lBuffer.elementSize != 1) {
            return kErrArg;
        }
        std::uint8_t* lBytes = vData.bytes(lBuffer.offset);
        std::size_t lRead = 0;
        const std::uint8_t lStatus =
            lFlash.read(static_cast<std::uint8_t>(vData.get(vArg[1])), lWanted, lBytes, lRead);
        // The NUL follows what arrived, not what was asked for: with 10 wanted and 4 read, the
        // array keeps 11 elements, byte 4 is zero and vArg[3] becomes 4.
        lBytes[lRead] = 0;
        vData.set(vArg[3], static_cast<std::uint32_t>(lRead));
        vData.set(vArg[0], loaderStatus(lStatus));
        return kNoError;
    }
    case kFileWrite: {
        // No more than the buffer holds, where the brick would read on past its end.
        const ArrayVector& lBuffer = vData.vector(vData.vectorOf(vArg[2]));
        // The limit is in bytes: asking for 20 from 8 two-byte elements writes 16. A negative
        // count arrives sign-extended as a huge number and is cut the same way.
        const std::size_t lCount = std::min<std::size_t>(
            vData.get(vArg[3]), std::size_t{lBuffer.count} * lBuffer.elementSize);
        std::size_t lWritten = 0;
        const std::uint8_t lStatus = lFlash.write(static_cast<std::uint8_t>(vData.get(vArg[1])),
                                                  vData.bytes(lBuffer.offset), lCount, lWritten);
        vData.set(vArg[3], static_cast<std::uint32_t>(lWritten));
        vData.set(vArg[0], loaderStatus(lStatus));
        return kNoError;
    }
    case kFileClose: {
        const std::uint32_t lHandle = vData.get(vArg[1]);
        // Compared at full width, before the cast below could narrow 256 to handle 0.
        if (lHandle >= lFileModes.size()) {
            vData.set(vArg[0], loaderStatus(Comm::BrickStatus::kIllegalHandle));
            return kNoError;
        }
        vData.set(vArg[0], loaderStatus(lFlash.close(static_cast<std::uint8_t>(lHandle))));
        // The slot is freed whatever status the close gave; mode 0 marks it unused.
        lFileModes[lHandle] = 0;
        lFileNames[lHandle].clear();
        return kNoError;
    }
    case kFileResolveHandle: {
        const std::string lFile = lName(3);
        std::uint8_t lHandle = kNotAHandle;
        // Searches the remembered opens rather than the flash. The lowest handle wins if a name is
        // open twice, and vArg[2] is written only on a match.
        for (std::size_t lEach = 0; lEach < lFileModes.size(); ++lEach) {
            if (lFileModes[lEach] != 0 && lFileNames[lEach] == lFile) {
                lHandle = static_cast<std::uint8_t>(lEach);
                vData.set(vArg[2], lFileModes[lEach] == 'w' ? 1 : 0);
                break;
            }
        }
        vData.set(vArg[0], lHandle == kNotAHandle
                               ? loaderStatus(Comm::BrickStatus::kHandleAlreadyClosed)
                               : loaderStatus(Comm::BrickStatus::kSuccess));
        vData.set(vArg[1], lHandle);
        return kNoError;
    }
    case kFileRename:
        vData.set(vArg[0], loaderStatus(lFlash.rename(lName(1), lName(2))));
        return kNoError;
    case kFileDelete: vData.set(vArg[0], loaderStatus(lFlash.remove(lName(1)))); return kNoError;
    default: return kErrInstr;
    }
}

// Closes whatever handles are still marked open, readers included. Names may stay behind, because
// a lookup tests the mode first, and a repeated call finds nothing left to close.
void SystemCalls::closeFiles(BrickState& vState) {
    for (std::size_t lHandle = 0; lHandle < lFileModes.size(); ++lHandle) {
        if (lFileModes[lHandle] != 0) {
            vState.flash.closeAndCrop(static_cast<std::uint8_t>(lHandle));
            lFileModes[lHandle] = 0;
        }
    }
}

} // namespace Vm
} // namespace Sim
