#pragma once

#include <cstddef>
#include <cstdint>

// Where the firmware's input and output modules keep each port's state in their IO maps,
// little-endian, as the brick's ARM build lays the structures out. GETINPUTVALUES and
// GETOUTPUTSTATE answer from these same fields.
namespace Ostrel::PortMaps {

constexpr std::uint32_t kInputModule = 0x00030001;
constexpr std::uint32_t kOutputModule = 0x00020001;

constexpr int kInputs = 4;
constexpr int kOutputs = 3;

// One 20-byte record per input port from offset 0; the color sensors' records follow the four.
namespace Input {
constexpr std::size_t kStride = 20;
constexpr std::size_t kRaw = 2;        // U16, the A/D reading
constexpr std::size_t kNormalized = 4; // U16
constexpr std::size_t kScaled = 6;     // S16
constexpr std::size_t kType = 8;
constexpr std::size_t kMode = 9;
constexpr std::size_t kBoolean = 10;
constexpr std::size_t kInvalid = 16; // non-zero while the port settles
/// The bytes that hold every port's record.
constexpr std::size_t kPortsSize = kStride * kInputs;
} // namespace Input

// One 32-byte record per output port from offset 0; the module's own settings follow the three.
namespace Output {
constexpr std::size_t kStride = 32;
constexpr std::size_t kTachoCount = 0;      // S32
constexpr std::size_t kBlockTachoCount = 4; // S32
constexpr std::size_t kRotationCount = 8;   // S32
constexpr std::size_t kTachoLimit = 12;     // U32
constexpr std::size_t kFlags = 18;          // pending updates the module applies
constexpr std::size_t kMode = 19;
constexpr std::size_t kPower = 20;       // S8, as set
constexpr std::size_t kActualPower = 21; // S8
constexpr std::size_t kRegP = 22;
constexpr std::size_t kRegI = 23;
constexpr std::size_t kRegD = 24;
constexpr std::size_t kRunState = 25;
constexpr std::size_t kRegulation = 26;
constexpr std::size_t kOverloaded = 27;
constexpr std::size_t kTurnRatio = 28; // S8
constexpr std::size_t kMaxSpeed = 30;
constexpr std::size_t kMaxAcceleration = 31;
constexpr std::size_t kPortsSize = kStride * kOutputs;
constexpr std::size_t kRegulationTime = kPortsSize; // ms between regulation passes
} // namespace Output

} // namespace Ostrel::PortMaps
