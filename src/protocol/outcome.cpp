/*
 * Turns a status byte from the brick into a short English phrase for messages. The phrases are
 * string literals, so the pointer is never null, stays valid and needs no freeing.
 */
#include <ostrel/outcome.h>

namespace Comm {

// The phrases are in lower case and have no full stop because conclude() appends them to "the
// brick answered 0x..: ". A status added here needs a value of its own, since two equal case
// labels do not compile.
const char* describeBrickStatus(std::uint8_t vStatus) {
    switch (vStatus) {
    case BrickStatus::kSuccess: return "success";
    // conclude() counts this status as a success, so its failure message does not use this phrase.
    case BrickStatus::kPending: return "an I2C transaction is pending";
    case BrickStatus::kMailboxEmpty: return "the mailbox is empty";
    case BrickStatus::kNoMoreHandles: return "no free file handle (all 16 are open)";
    case BrickStatus::kNoSpace: return "no space";
    case BrickStatus::kNoMoreFiles: return "no more files";
    case BrickStatus::kEndOfFileExpected: return "end of file expected";
    case BrickStatus::kEndOfFile: return "end of file";
    case BrickStatus::kNotLinearFile: return "not a linear file";
    case BrickStatus::kFileNotFound: return "file not found";
    case BrickStatus::kHandleAlreadyClosed: return "handle already closed";
    case BrickStatus::kNoLinearSpace: return "no linear space";
    case BrickStatus::kUndefinedError: return "undefined error";
    case BrickStatus::kFileBusy: return "file is busy";
    case BrickStatus::kNoWriteBuffers: return "no write buffers";
    case BrickStatus::kAppendNotPossible: return "append not possible";
    case BrickStatus::kFileFull: return "file is full";
    case BrickStatus::kFileExists: return "file exists";
    case BrickStatus::kModuleNotFound: return "module not found";
    case BrickStatus::kOutOfBoundary: return "out of boundary";
    case BrickStatus::kIllegalFileName: return "illegal file name";
    case BrickStatus::kIllegalHandle: return "illegal handle";
    case BrickStatus::kBluetoothBusy: return "the Bluetooth module is busy";
    case BrickStatus::kBluetoothConnectFailed: return "the Bluetooth connection failed";
    case BrickStatus::kBluetoothTimeout: return "a Bluetooth time-out";
    case BrickStatus::kTransferTimeout: return "file transfer time-out";
    case BrickStatus::kTransferFailed: return "file transfer failed";
    case BrickStatus::kTransferRunning: return "file transfer running";
    case BrickStatus::kNoTransferRunning: return "no file transfer running";
    case BrickStatus::kMemoryFull: return "the brick's memory is full";
    case BrickStatus::kRequestFailed: return "the request failed";
    case BrickStatus::kUnknownCommand: return "an unknown command";
    case BrickStatus::kBadPacket: return "a bad packet";
    case BrickStatus::kOutOfRange: return "a value out of range";
    case BrickStatus::kBusError: return "an I2C bus error";
    case BrickStatus::kBufferFull: return "the communication buffer is full";
    case BrickStatus::kInvalidChannel: return "an invalid channel";
    // One code covers both states, which the phrase therefore names together; the I2C poll tries
    // again on it instead of giving up.
    case BrickStatus::kChannelBusy: return "the I2C channel is not configured or busy";
    case BrickStatus::kNoProgram: return "no program is running";
    case BrickStatus::kIllegalSize: return "an illegal size";
    case BrickStatus::kIllegalMailbox: return "an illegal mailbox";
    case BrickStatus::kInvalidField: return "an invalid field";
    case BrickStatus::kBadPort: return "a bad port";
    // Reached just by values without a case above, so a listed status keeps its own phrase even if
    // it lies at or beyond kFirstFatal. The rest are split at that bound: from it upwards they are
    // fatal program errors, below it unknown.
    default:
        return vStatus >= BrickStatus::kFirstFatal ? "a fatal program error" : "an unknown status";
    }
}

} // namespace Comm
