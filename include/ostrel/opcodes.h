#pragma once

#include <cstddef>
#include <cstdint>

// Opcodes of the direct and system commands, the telegram type bytes, and the reply lengths the
// library asks for (the brick's reply less its leading 0x02 byte): for a program that passes
// telegrams on itself (a relay) as much as for the library. The status bytes are in outcome.h.
namespace Ostrel::Op {

constexpr std::uint8_t kPlayTone = 0x03;
constexpr std::uint8_t kSetOutputState = 0x04;
constexpr std::uint8_t kSetInputMode = 0x05;
constexpr std::uint8_t kGetOutputState = 0x06;
constexpr std::uint8_t kGetInputValues = 0x07;
constexpr std::uint8_t kResetInputScaledValue = 0x08;
constexpr std::uint8_t kResetMotorPosition = 0x0A;
constexpr std::uint8_t kGetBatteryLevel = 0x0B;
constexpr std::uint8_t kStopSoundPlayback = 0x0C;
constexpr std::uint8_t kLsGetStatus = 0x0E;
constexpr std::uint8_t kLsWrite = 0x0F;
constexpr std::uint8_t kLsRead = 0x10;

constexpr std::uint8_t kStartProgram = 0x00;
constexpr std::uint8_t kStopProgram = 0x01;
constexpr std::uint8_t kPlaySoundFile = 0x02;
constexpr std::uint8_t kMessageWrite = 0x09;
constexpr std::uint8_t kKeepAlive = 0x0D;
constexpr std::uint8_t kGetCurrentProgramName = 0x11;
constexpr std::uint8_t kMessageRead = 0x13;
constexpr std::uint8_t kDatalogRead = 0x19;
constexpr std::uint8_t kDatalogSetTimes = 0x1A;
constexpr std::uint8_t kBtGetContactCount = 0x1B;
constexpr std::uint8_t kBtGetContactName = 0x1C;
constexpr std::uint8_t kBtGetConnectionCount = 0x1D;
constexpr std::uint8_t kBtGetConnectionName = 0x1E;
constexpr std::uint8_t kSetProperty = 0x1F;
constexpr std::uint8_t kGetProperty = 0x20;
constexpr std::uint8_t kUpdateResetCount = 0x21;
/// The direct opcodes the firmware's command handler knows end before this one; a reply
/// telegram naming a higher one is not handed to it.
constexpr std::uint8_t kDirectOpcodeEnd = 0x22;

constexpr std::uint8_t kSetBrickName = 0x98;
constexpr std::uint8_t kGetDeviceInfo = 0x9B;
constexpr std::uint8_t kVersions = 0x88;

constexpr std::uint8_t kOpenRead = 0x80;
constexpr std::uint8_t kOpenWrite = 0x81;
constexpr std::uint8_t kRead = 0x82;
constexpr std::uint8_t kWrite = 0x83;
constexpr std::uint8_t kClose = 0x84;
constexpr std::uint8_t kDelete = 0x85;
constexpr std::uint8_t kFindFirst = 0x86;
constexpr std::uint8_t kFindNext = 0x87;
constexpr std::uint8_t kOpenWriteLinear = 0x89;
constexpr std::uint8_t kOpenWriteData = 0x8B;
constexpr std::uint8_t kOpenAppendData = 0x8C;
constexpr std::uint8_t kRequestFirstModule = 0x90;
constexpr std::uint8_t kRequestNextModule = 0x91;
constexpr std::uint8_t kCloseModuleHandle = 0x92;
constexpr std::uint8_t kReadIoMap = 0x94;
constexpr std::uint8_t kWriteIoMap = 0x95;
constexpr std::uint8_t kPollCommandLength = 0xA1;
constexpr std::uint8_t kPollCommand = 0xA2;
/// The firmware answers these too; the library sends none of them.
constexpr std::uint8_t kCropDataFile = 0x8D;
constexpr std::uint8_t kBoot = 0x97;
constexpr std::uint8_t kGetBluetoothAddress = 0x9A;
constexpr std::uint8_t kDeleteUserFlash = 0xA0;
constexpr std::uint8_t kBluetoothFactoryReset = 0xA4;
/// Not the brick's: a system command with reply that a client of `ostrel serve` sends first to
/// hand over the server's key (the key's characters follow the opcode). The server answers it
/// itself, status 0 when it takes the key, and never passes it on; the firmware has no command
/// of this number.
constexpr std::uint8_t kServerKey = 0xE7;

constexpr int kSetInputModeReply = 2;
constexpr int kGetOutputStateReply = 24;
constexpr int kGetInputValuesReply = 15;
constexpr int kResetInputScaledValueReply = 2;
constexpr int kGetBatteryLevelReply = 4;
constexpr int kLsGetStatusReply = 3;
constexpr int kLsWriteReply = 2;
constexpr int kLsReadReply = 19;

constexpr int kStatusReply = 2; // echoed opcode and status only
constexpr int kKeepAliveReply = 6;
constexpr int kGetCurrentProgramNameReply = 22;
constexpr int kMessageReadReply = 63;
constexpr int kDatalogReadReply = 63;
constexpr int kCountReply = 3;   // a table's size
constexpr int kBtNameReply = 20; // device class, then the 17-byte name field
constexpr int kPropertyByteReply = 3;
constexpr int kPropertyLongReply = 6;

constexpr int kSetBrickNameReply = 2;
constexpr int kGetDeviceInfoReply = 32;
constexpr int kVersionsReply = 6;

constexpr int kOpenReadReply = 7;
constexpr int kOpenWriteReply = 3;
constexpr int kOpenAppendDataReply = 7;
constexpr int kWriteReply = 5;
constexpr int kCloseReply = 3;
constexpr int kDeleteReply = 22;
constexpr int kFindReply = 27;
constexpr int kRequestModuleReply = 33;
constexpr int kCloseModuleHandleReply = 3;
constexpr int kWriteIoMapReply = 8;
constexpr int kPollCommandLengthReply = 4;
constexpr int kPollCommandReply = 63;
constexpr int kBootReply = 6;
constexpr int kGetBluetoothAddressReply = 9;

/// A file name field: 15 characters, a dot, 3 more and a NUL, NUL padded.
constexpr std::size_t kFileNameField = 20;
/// What comes before the data of a WRITE telegram (type, opcode, handle) and of a READ reply
/// (0x02, opcode, status, handle, the 2-byte count): the data of one exchange is the link's
/// telegram size less these.
constexpr std::size_t kWriteHead = 3;
constexpr std::size_t kReadReplyHead = 6;
/// The most data one WRITE carries over Bluetooth: 125 bytes, so that the telegram fills the
/// brick's 128-byte receive buffer exactly. The firmware takes a telegram that fits its buffer
/// whole and writes everything after the handle (other tools stop at 118 out of caution; the
/// firmware has no such limit).
constexpr std::size_t kMaxBluetoothWriteChunk = 125;
/// A mailbox message: at most 58 bytes and a NUL.
constexpr std::size_t kMaxMessage = 58;
/// A data log entry: at most 60 bytes.
constexpr std::size_t kMaxDatalog = 60;
/// The labels of SET PROPERTY and GET PROPERTY.
constexpr std::uint8_t kPropertyBluetooth = 0x00;
constexpr std::uint8_t kPropertyVolume = 0x01;
constexpr std::uint8_t kPropertySleepTimeout = 0x02;

/// Telegram type bytes.
constexpr std::uint8_t kDirectWithReply = 0x00;
constexpr std::uint8_t kDirectNoReply = 0x80;
constexpr std::uint8_t kSystemWithReply = 0x01;
constexpr std::uint8_t kSystemNoReply = 0x81;
constexpr std::uint8_t kReply = 0x02;

} // namespace Ostrel::Op
