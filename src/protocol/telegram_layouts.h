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

} // namespace Ostrel::Layout
