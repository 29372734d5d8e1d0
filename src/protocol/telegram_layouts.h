#pragma once

#include <ostrel/opcodes.h>

#include "protocol/bytes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Where the fields of the telegrams that both sides lay out by field sit: the library writes
// the requests and reads the replies, the virtual brick reads the requests and writes the
// replies, both through these tables. Offsets count from the opcode, the byte after the type
// byte: where a request body starts and where the transport's reply buffers start (the reply
// less its leading 0x02).
namespace Ostrel::Layout {

/// One field: its offset and its type, whose width and signedness say how it is coded
/// (little-endian, two's complement).
template <typename T> struct Field {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                  "a field is one, two or four bytes");
    /// What get() returns: a narrow signed field as an int, whose sign survives any use.
    using Value = std::conditional_t<std::is_signed_v<T> && sizeof(T) < 4, int, T>;
    std::size_t at;

    constexpr Value get(const std::uint8_t* vBody) const {
        if constexpr (sizeof(T) == 1 && std::is_signed_v<T>) {
            return Bytes::s8(vBody[at]);
        } else if constexpr (sizeof(T) == 1) {
            return vBody[at];
        } else if constexpr (sizeof(T) == 2 && std::is_signed_v<T>) {
            return Bytes::s16(vBody + at);
        } else if constexpr (sizeof(T) == 2) {
            return static_cast<T>(Bytes::u16(vBody + at));
        } else if constexpr (std::is_signed_v<T>) {
            return Bytes::s32(vBody + at);
        } else {
            return Bytes::u32(vBody + at);
        }
    }
    /// Writes the field's bytes of `vValue` (two's complement for negatives: -1 writes 0xFF...).
    constexpr void put(std::uint8_t* vBody, std::int64_t vValue) const {
        const auto lBits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(vValue));
        if constexpr (sizeof(T) == 1) {
            vBody[at] = static_cast<std::uint8_t>(lBits & 0xFFu);
        } else if constexpr (sizeof(T) == 2) {
            Bytes::putU16(vBody + at, lBits & 0xFFFFu);
        } else {
            Bytes::putS32(vBody + at, Bytes::signed32(lBits));
        }
    }
};

/// What every reply starts with.
namespace Reply {
constexpr Field<std::uint8_t> kOpcode{0};
constexpr Field<std::uint8_t> kStatus{1};
} // namespace Reply

/// SETOUTPUTSTATE's request.
namespace SetOutputState {
constexpr Field<std::uint8_t> kPort{1}; ///< 0-2, or 0xFF for all three
constexpr Field<std::int8_t> kPower{2};
constexpr Field<std::uint8_t> kMode{3};
constexpr Field<std::uint8_t> kRegulation{4};
constexpr Field<std::int8_t> kTurnRatio{5};
constexpr Field<std::uint8_t> kRunState{6};
constexpr Field<std::uint32_t> kTachoLimit{7};
constexpr std::size_t kRequestLength = 11;
} // namespace SetOutputState

/// SETINPUTMODE's request.
namespace SetInputMode {
constexpr Field<std::uint8_t> kPort{1};
constexpr Field<std::uint8_t> kType{2};
constexpr Field<std::uint8_t> kMode{3};
constexpr std::size_t kRequestLength = 4;
} // namespace SetInputMode

/// GETOUTPUTSTATE's request and reply.
namespace GetOutputState {
constexpr Field<std::uint8_t> kPort{1};
constexpr std::size_t kRequestLength = 2;
constexpr Field<std::uint8_t> kReplyPort{2};
constexpr Field<std::int8_t> kPower{3};
constexpr Field<std::uint8_t> kMode{4};
constexpr Field<std::uint8_t> kRegulation{5};
constexpr Field<std::int8_t> kTurnRatio{6};
constexpr Field<std::uint8_t> kRunState{7};
constexpr Field<std::uint32_t> kTachoLimit{8};
constexpr Field<std::int32_t> kTachoCount{12};
constexpr Field<std::int32_t> kBlockTachoCount{16};
constexpr Field<std::int32_t> kRotationCount{20};
static_assert(kRotationCount.at + 4 == Op::kGetOutputStateReply, "the last field ends the reply");
} // namespace GetOutputState

/// GETINPUTVALUES's request and reply.
namespace GetInputValues {
constexpr Field<std::uint8_t> kPort{1};
constexpr std::size_t kRequestLength = 2;
constexpr Field<std::uint8_t> kReplyPort{2};
constexpr Field<std::uint8_t> kValid{3};
constexpr Field<std::uint8_t> kCalibrated{4};
constexpr Field<std::uint8_t> kType{5};
constexpr Field<std::uint8_t> kMode{6};
constexpr Field<std::uint16_t> kRaw{7};
constexpr Field<std::uint16_t> kNormalized{9};
constexpr Field<std::int16_t> kScaled{11};
constexpr Field<std::uint16_t> kCalibratedValue{13};
static_assert(kCalibratedValue.at + 2 == Op::kGetInputValuesReply, "the last field ends the reply");
} // namespace GetInputValues

/// GETBATTERYLEVEL's reply.
namespace GetBatteryLevel {
constexpr Field<std::uint16_t> kMillivolts{2};
static_assert(kMillivolts.at + 2 == Op::kGetBatteryLevelReply, "the last field ends the reply");
} // namespace GetBatteryLevel

/// KEEPALIVE's reply.
namespace KeepAlive {
constexpr Field<std::uint32_t> kSleepLimit{2}; ///< ms
static_assert(kSleepLimit.at + 4 == Op::kKeepAliveReply, "the last field ends the reply");
} // namespace KeepAlive

/// GETFIRMWAREVERSION's reply.
namespace Versions {
constexpr Field<std::uint8_t> kProtocolMinor{2};
constexpr Field<std::uint8_t> kProtocolMajor{3};
constexpr Field<std::uint8_t> kFirmwareMinor{4};
constexpr Field<std::uint8_t> kFirmwareMajor{5};
static_assert(kFirmwareMajor.at + 1 == Op::kVersionsReply, "the last field ends the reply");
} // namespace Versions

/// GETDEVICEINFO's reply.
namespace GetDeviceInfo {
/// The name: 15 bytes, NUL padded (a 15-character name has no NUL), and a NUL.
constexpr std::size_t kName = 2;
constexpr std::size_t kNameLength = 15;
/// The Bluetooth address, 6 bytes, and a 7th the firmware leaves 0.
constexpr std::size_t kAddress = 17;
constexpr Field<std::uint32_t> kSignalStrength{24};
constexpr Field<std::uint32_t> kFreeFlash{28};
static_assert(kFreeFlash.at + 4 == Op::kGetDeviceInfoReply, "the last field ends the reply");
} // namespace GetDeviceInfo

/// RESETMOTORPOSITION's request.
namespace ResetMotorPosition {
constexpr Field<std::uint8_t> kPort{1};
constexpr Field<std::uint8_t> kRelative{2}; ///< non-zero: the block count only
} // namespace ResetMotorPosition

/// RESETINPUTSCALEDVALUE's request (and every request that names only a port).
namespace PortRequest {
constexpr Field<std::uint8_t> kPort{1};
} // namespace PortRequest

/// PLAYTONE's request.
namespace PlayTone {
constexpr Field<std::uint16_t> kFrequency{1}; ///< Hz
constexpr Field<std::uint16_t> kDuration{3};  ///< ms
} // namespace PlayTone

/// LSWRITE's request: the bytes to send follow the two lengths.
namespace LsWrite {
constexpr Field<std::uint8_t> kPort{1};
constexpr Field<std::uint8_t> kWriteLength{2};
constexpr Field<std::uint8_t> kReadLength{3};
constexpr std::size_t kData = 4;
/// The most bytes one transfer sends or reads.
constexpr std::size_t kMaxTransfer = 16;
} // namespace LsWrite

/// LSGETSTATUS's reply.
namespace LsGetStatus {
constexpr Field<std::uint8_t> kBytesReady{2};
static_assert(kBytesReady.at + 1 == Op::kLsGetStatusReply, "the last field ends the reply");
} // namespace LsGetStatus

/// LSREAD's reply: the count, then 16 bytes of which the first `count` were read.
namespace LsRead {
constexpr Field<std::uint8_t> kCount{2};
constexpr std::size_t kData = 3;
static_assert(kData + LsWrite::kMaxTransfer == Op::kLsReadReply, "the data ends the reply");
} // namespace LsRead

/// STARTPROGRAM's request.
namespace StartProgram {
constexpr std::size_t kName = 1; ///< a file name field
} // namespace StartProgram

/// PLAYSOUNDFILE's request.
namespace PlaySoundFile {
constexpr Field<std::uint8_t> kLoop{1};
constexpr std::size_t kName = 2; ///< a file name field
} // namespace PlaySoundFile

/// GETCURRENTPROGRAMNAME's reply.
namespace GetCurrentProgramName {
constexpr std::size_t kName = 2; ///< a file name field
static_assert(kName + Op::kFileNameField == Op::kGetCurrentProgramNameReply,
              "the name ends the reply");
} // namespace GetCurrentProgramName

/// MESSAGEWRITE's request.
namespace MessageWrite {
constexpr Field<std::uint8_t> kInbox{1};
constexpr Field<std::uint8_t> kSize{2}; ///< the message's bytes and its NUL
constexpr std::size_t kMessage = 3;
} // namespace MessageWrite

/// MESSAGEREAD's request and reply. The reply's local inbox is the request's, echoed.
namespace MessageRead {
constexpr Field<std::uint8_t> kRemoteInbox{1};
constexpr Field<std::uint8_t> kLocalInbox{2};
constexpr Field<std::uint8_t> kRemove{3};
constexpr Field<std::uint8_t> kReplyInbox{2};
constexpr Field<std::uint8_t> kSize{3}; ///< the message's bytes and its NUL
constexpr std::size_t kMessage = 4;
static_assert(kMessage + Op::kMaxMessage + 1 == Op::kMessageReadReply,
              "the message field ends the reply");
} // namespace MessageRead

/// DATALOG READ's request and reply.
namespace DatalogRead {
constexpr Field<std::uint8_t> kRemove{1};
constexpr Field<std::uint8_t> kSize{2};
constexpr std::size_t kData = 3;
static_assert(kData + Op::kMaxDatalog == Op::kDatalogReadReply, "the data ends the reply");
} // namespace DatalogRead

/// DATALOG SET TIMES's request.
namespace DatalogSetTimes {
constexpr Field<std::uint32_t> kSyncTime{1};
} // namespace DatalogSetTimes

/// The replies of the Bluetooth contact and connection tables: a count, or an entry.
namespace BluetoothTable {
constexpr Field<std::uint8_t> kIndex{1}; ///< in the entry's request
constexpr Field<std::uint8_t> kCount{2};
static_assert(kCount.at + 1 == Op::kCountReply, "the count ends the reply");
constexpr Field<std::uint8_t> kDeviceClass{2};
constexpr std::size_t kName = 3;
constexpr std::size_t kNameLength = 17;
static_assert(kName + kNameLength == Op::kBtNameReply, "the name ends the reply");
} // namespace BluetoothTable

/// SET PROPERTY's request and GET PROPERTY's request and reply: a label, then a value of one
/// byte or four, as the label says.
namespace Property {
constexpr Field<std::uint8_t> kLabel{1};
constexpr Field<std::uint8_t> kByteValue{2};
constexpr Field<std::uint32_t> kLongValue{2};
static_assert(kByteValue.at + 1 == Op::kPropertyByteReply, "the value ends the reply");
static_assert(kLongValue.at + 4 == Op::kPropertyLongReply, "the value ends the reply");
} // namespace Property

/// SETBRICKNAME's request.
namespace SetBrickName {
constexpr std::size_t kName = 1;
constexpr std::size_t kNameLength = GetDeviceInfo::kNameLength;
} // namespace SetBrickName

/// GET BLUETOOTH ADDRESS's reply.
namespace GetBluetoothAddress {
constexpr std::size_t kAddress = 2; ///< 6 bytes, then one the firmware leaves 0
static_assert(kAddress + 7 == Op::kGetBluetoothAddressReply, "the address ends the reply");
} // namespace GetBluetoothAddress

/// The requests that name a file, and the open write's size.
namespace FileRequest {
constexpr std::size_t kName = 1; ///< a file name field (or a search pattern)
constexpr Field<std::uint32_t> kSize{1 + Op::kFileNameField}; ///< OPEN WRITE's
/// The requests that name a handle (READ, WRITE, CLOSE, FIND NEXT, the module handle's).
constexpr Field<std::uint8_t> kHandle{1};
} // namespace FileRequest

/// The replies that give a handle (the opens, READ, WRITE, CLOSE, the searches).
namespace HandleReply {
constexpr Field<std::uint8_t> kHandle{2};
static_assert(kHandle.at + 1 == Op::kCloseReply, "CLOSE's reply ends with its handle");
} // namespace HandleReply

/// OPEN READ's and OPEN APPEND DATA's replies: the handle, then the file's size or the room
/// left in it.
namespace OpenRead {
constexpr Field<std::uint32_t> kSize{3};
static_assert(kSize.at + 4 == Op::kOpenReadReply, "the size ends the reply");
static_assert(kSize.at + 4 == Op::kOpenAppendDataReply, "the room ends the reply");
} // namespace OpenRead

/// READ's request and reply: the count asked for, then (in the reply) that many bytes.
namespace Read {
constexpr Field<std::uint16_t> kCount{2};
constexpr Field<std::uint16_t> kReplyCount{3};
constexpr std::size_t kData = 5;
static_assert(kData + 1 == Op::kReadReplyHead, "the data follows the reply's head");
} // namespace Read

/// WRITE's request and reply: the data follows the handle; the reply counts what was taken.
namespace Write {
constexpr std::size_t kData = 2;
constexpr Field<std::uint16_t> kCount{3};
static_assert(kData + 1 == Op::kWriteHead, "the data follows the request's head");
static_assert(kCount.at + 2 == Op::kWriteReply, "the count ends the reply");
} // namespace Write

/// DELETE's reply: the name, echoed.
namespace Delete {
constexpr std::size_t kName = 2;
static_assert(kName + Op::kFileNameField == Op::kDeleteReply, "the name ends the reply");
} // namespace Delete

/// FIND FIRST's and FIND NEXT's reply: the handle, the name found and its size.
namespace Find {
constexpr std::size_t kName = 3;
constexpr Field<std::uint32_t> kSize{3 + Op::kFileNameField};
static_assert(kSize.at + 4 == Op::kFindReply, "the size ends the reply");
} // namespace Find

/// REQUEST FIRST MODULE's and REQUEST NEXT MODULE's reply: the handle, the module's name, id,
/// size and IO map size.
namespace RequestModule {
constexpr std::size_t kName = 3;
constexpr Field<std::uint32_t> kId{3 + Op::kFileNameField};
constexpr Field<std::uint32_t> kSize{27};
constexpr Field<std::uint16_t> kIoMapSize{31};
static_assert(kIoMapSize.at + 2 == Op::kRequestModuleReply, "the map size ends the reply");
} // namespace RequestModule

/// READ IO MAP's and WRITE IO MAP's requests and replies: the module, the offset and the count
/// ask; the reply names the module and counts what was moved (READ IO MAP's data follows).
namespace IoMap {
constexpr Field<std::uint32_t> kModule{1};
constexpr Field<std::uint16_t> kOffset{5};
constexpr Field<std::uint16_t> kCount{7};
/// WRITE IO MAP's data, after the request's head.
constexpr std::size_t kData = 9;
constexpr Field<std::uint32_t> kReplyModule{2};
constexpr Field<std::uint16_t> kReplyCount{6};
constexpr std::size_t kReplyData = 8;
static_assert(kReplyCount.at + 2 == Op::kWriteIoMapReply, "the count ends WRITE IO MAP's reply");
} // namespace IoMap

/// POLL COMMAND LENGTH's and POLL COMMAND's requests and replies: the buffer (0 USB, 1 the
/// high-speed port), the count, then (POLL COMMAND's reply) the bytes.
namespace Poll {
constexpr Field<std::uint8_t> kBuffer{1};
constexpr Field<std::uint8_t> kCount{2}; ///< POLL COMMAND's request
constexpr Field<std::uint8_t> kReplyBuffer{2};
constexpr Field<std::uint8_t> kReplyCount{3};
constexpr std::size_t kData = 4;
static_assert(kReplyCount.at + 1 == Op::kPollCommandLengthReply, "the count ends the reply");
} // namespace Poll

} // namespace Ostrel::Layout
