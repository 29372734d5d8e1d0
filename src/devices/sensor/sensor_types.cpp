/*
 * Translates the library's sensor type codes into the type and mode bytes that the brick's input
 * setting takes. The pairs sit in a constant table, which a linear search goes through, so lookups
 * share no mutable state and need no set-up.
 */
#include "devices/sensor/sensor_types.h"

#include <array>
#include <cstdint>

namespace Ostrel {
namespace {

// These bytes go to the brick. Several share a name with a SensorType code, so in the table the
// qualified name is the lookup key and the plain one the byte sent.
constexpr std::uint8_t kSwitch = 0x01;
constexpr std::uint8_t kLightActive = 0x05;
constexpr std::uint8_t kLightInactive = 0x06;
constexpr std::uint8_t kSoundDb = 0x07;
constexpr std::uint8_t kSoundDba = 0x08;
constexpr std::uint8_t kLowSpeed9V = 0x0B;
constexpr std::uint8_t kColorFull = 0x0D;
constexpr std::uint8_t kColorRed = 0x0E;
constexpr std::uint8_t kColorGreen = 0x0F;
constexpr std::uint8_t kColorBlue = 0x10;
constexpr std::uint8_t kColorNone = 0x11;

// Used for the ultrasonic entry alone, whose distance getValue() reads over I2C and not from the
// scaled value.
constexpr std::uint8_t kRawMode = 0x00;
constexpr std::uint8_t kBooleanMode = 0x20;
constexpr std::uint8_t kPercentFullScaleMode = 0x80;

// A new row needs the array's count raised too. A count above the number of rows would add entries
// with sensorType 0, which a search for code 0 would match.
struct TypeEntry {
    int sensorType;
    SensorMapping mapping;
};

// The same for every sensor and never changed, so one read-only table serves them all.
constexpr std::array<TypeEntry, 11> kTable{{
    {SensorType::kLightActive, {kLightActive, kPercentFullScaleMode}},
    {SensorType::kLightInactive, {kLightInactive, kPercentFullScaleMode}},
    {SensorType::kTouch, {kSwitch, kBooleanMode}},
    {SensorType::kSoundDb, {kSoundDb, kPercentFullScaleMode}},
    {SensorType::kSoundDba, {kSoundDba, kPercentFullScaleMode}},
    {SensorType::kUltrasonic, {kLowSpeed9V, kRawMode}},
    {SensorType::kColorFull, {kColorFull, kPercentFullScaleMode}},
    {SensorType::kColorRed, {kColorRed, kPercentFullScaleMode}},
    {SensorType::kColorGreen, {kColorGreen, kPercentFullScaleMode}},
    {SensorType::kColorBlue, {kColorBlue, kPercentFullScaleMode}},
    {SensorType::kColorNone, {kColorNone, kPercentFullScaleMode}},
}};

} // namespace

std::optional<SensorMapping> findSensorMapping(int vSensorType) {
    for (const auto& lEntry : kTable) {
        if (lEntry.sensorType == vSensorType) {
            return lEntry.mapping;
        }
    }
    return std::nullopt;
}

} // namespace Ostrel
