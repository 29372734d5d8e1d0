#pragma once

#include <cstdint>

// Opcodes of the direct and system commands the library sends, and the reply-buffer
// lengths it passes for them (the brick's reply less its leading 0x02 byte).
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

constexpr std::uint8_t kSetBrickName = 0x98;
constexpr std::uint8_t kGetDeviceInfo = 0x9B;
constexpr std::uint8_t kVersions = 0x88;

constexpr int kSetInputModeReply = 2;
constexpr int kGetOutputStateReply = 24;
constexpr int kGetInputValuesReply = 15;
constexpr int kResetInputScaledValueReply = 2;
constexpr int kGetBatteryLevelReply = 4;
constexpr int kLsGetStatusReply = 3;
constexpr int kLsWriteReply = 2;
constexpr int kLsReadReply = 19;

constexpr int kSetBrickNameReply = 2;
constexpr int kGetDeviceInfoReply = 32;
constexpr int kVersionsReply = 6;

/// Telegram type bytes.
constexpr std::uint8_t kDirectWithReply = 0x00;
constexpr std::uint8_t kDirectNoReply = 0x80;
constexpr std::uint8_t kSystemWithReply = 0x01;
constexpr std::uint8_t kSystemNoReply = 0x81;
constexpr std::uint8_t kReply = 0x02;

} // namespace Ostrel::Op
