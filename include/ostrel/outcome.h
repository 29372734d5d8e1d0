#pragma once

#include <ostrel/export.h>

#include <cstdint>
#include <string>

namespace Comm {

/// What became of the transport's last operation.
enum class OutcomeCode {
    Ok,               ///< The operation succeeded.
    NoLink,           ///< No link is open.
    BadLinkUri,       ///< OSTREL_LINK (or a URI given to openUri) does not parse.
    LinkNotBuilt,     ///< The URI names a link this build leaves out.
    NotFound,         ///< No brick was found where the link looked.
    PermissionDenied, ///< The operating system refused access to the device.
    OpenFailed,       ///< The link could not be opened for another reason.
    Timeout,          ///< The brick did not answer, or did not take the request, in time.
    LinkLost,         ///< The link broke (peer closed, device unplugged, an I/O error, or a
                      ///< request cut off part-way); open it again to go on.
    MalformedReply,   ///< Bytes arrived that are not the reply to the request.
    BrickStatus,      ///< The brick answered with a non-zero status byte.
    BadRequest,       ///< The request itself cannot be sent (empty, or over 64 bytes).
    Cancelled,        ///< The transport's Cancellation was cancelled while the call waited.
};

/// The outcome of one operation: a code, the brick's status byte (non-zero when the code is
/// BrickStatus, or 0x20 "I2C transaction pending" with the code Ok, since that status is no
/// error), and one sentence a person can act on (empty on success).
struct Outcome {
    OutcomeCode code = OutcomeCode::Ok;
    std::uint8_t brickStatus = 0;
    std::string message;

    bool ok() const { return code == OutcomeCode::Ok; }
};

/// The status bytes the brick answers with, by name; describeBrickStatus() gives their texts.
namespace BrickStatus {
constexpr std::uint8_t kSuccess = 0x00;
constexpr std::uint8_t kPending = 0x20; ///< An I2C transaction is still under way (no error).
constexpr std::uint8_t kMailboxEmpty = 0x40;
// System commands: the flash file system, modules and Bluetooth.
constexpr std::uint8_t kNoMoreHandles = 0x81;
constexpr std::uint8_t kNoSpace = 0x82;
constexpr std::uint8_t kNoMoreFiles = 0x83;
constexpr std::uint8_t kEndOfFileExpected = 0x84;
constexpr std::uint8_t kEndOfFile = 0x85;
constexpr std::uint8_t kNotLinearFile = 0x86;
constexpr std::uint8_t kFileNotFound = 0x87;
constexpr std::uint8_t kHandleAlreadyClosed = 0x88;
constexpr std::uint8_t kNoLinearSpace = 0x89;
constexpr std::uint8_t kUndefinedError = 0x8A;
constexpr std::uint8_t kFileBusy = 0x8B;
constexpr std::uint8_t kNoWriteBuffers = 0x8C;
constexpr std::uint8_t kAppendNotPossible = 0x8D;
constexpr std::uint8_t kFileFull = 0x8E;
constexpr std::uint8_t kFileExists = 0x8F;
constexpr std::uint8_t kModuleNotFound = 0x90;
constexpr std::uint8_t kOutOfBoundary = 0x91;
constexpr std::uint8_t kIllegalFileName = 0x92;
constexpr std::uint8_t kIllegalHandle = 0x93;
constexpr std::uint8_t kBluetoothBusy = 0x94;
constexpr std::uint8_t kBluetoothConnectFailed = 0x95;
constexpr std::uint8_t kBluetoothTimeout = 0x96;
constexpr std::uint8_t kTransferTimeout = 0x97;
constexpr std::uint8_t kTransferFailed = 0x98;
constexpr std::uint8_t kTransferRunning = 0x99;
constexpr std::uint8_t kNoTransferRunning = 0x9A;
constexpr std::uint8_t kMemoryFull = 0x9B;
// Direct commands.
constexpr std::uint8_t kRequestFailed = 0xBD;
constexpr std::uint8_t kUnknownCommand = 0xBE;
constexpr std::uint8_t kBadPacket = 0xBF;
constexpr std::uint8_t kOutOfRange = 0xC0; ///< A bad port, a missing file, a value too large.
constexpr std::uint8_t kBusError = 0xDD;   ///< No I2C device acknowledged.
constexpr std::uint8_t kBufferFull = 0xDE;
constexpr std::uint8_t kInvalidChannel = 0xDF;
constexpr std::uint8_t kChannelBusy = 0xE0; ///< The I2C channel is not configured or busy.
constexpr std::uint8_t kNoProgram = 0xEC;
constexpr std::uint8_t kIllegalSize = 0xED;
constexpr std::uint8_t kIllegalMailbox = 0xEE;
constexpr std::uint8_t kInvalidField = 0xEF;
constexpr std::uint8_t kBadPort = 0xF0;
/// 0xFA to 0xFF: the running program stopped with a fatal error.
constexpr std::uint8_t kFirstFatal = 0xFA;
constexpr std::uint8_t kLastFatal = 0xFF;
} // namespace BrickStatus

/// The meaning of a status byte the brick sends back ("value out of range" for 0xC0).
OSTREL_API const char* describeBrickStatus(std::uint8_t vStatus);

} // namespace Comm
