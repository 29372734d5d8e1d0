/*
 * Reads steering, average, result and eight sensor levels in one block, and sends the calibration
 * commands. readValues() pushes the values in a fixed order and getLine() picks them out by
 * position, so the two must change together.
 */
#include <ostrel/mindsensors_line_leader.h>

namespace Ostrel {
namespace {

constexpr std::uint8_t kCommand = 0x41;
// Steering (signed), average, result, then (at 0x49) the 8 calibrated readings.
constexpr std::uint8_t kSteering = 0x42;
// 0x49 - 0x42 = 7, so a reading is 15 bytes; bytes 3 to 6 are fetched but not pushed.
constexpr std::size_t kSensorsAt = 0x49 - kSteering;
constexpr std::size_t kReading = kSensorsAt + 8;

} // namespace

MindsensorsLineLeader::MindsensorsLineLeader(
    std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort)
    : I2cKindSensor(std::move(vCommunication), vPort, 0x02, "mndsnsrs", "LineLdr",
                    "Mindsensors LineLeader") {}

std::optional<LineReading> MindsensorsLineLeader::getLine() {
    SensorValues lValues;
    if (!read(lValues)) {
        return std::nullopt;
    }
    LineReading lLine{lValues.value[0], lValues.value[1], lValues.value[2], {}};
    // Eleven values were pushed: three, then the sensors from index 3.
    for (std::size_t lIndex = 0; lIndex < lLine.sensors.size(); ++lIndex) {
        lLine.sensors[lIndex] = lValues.value[3 + lIndex];
    }
    return lLine;
}

bool MindsensorsLineLeader::calibrateWhite() { return writeConfirmed(kCommand, 'W'); }

bool MindsensorsLineLeader::calibrateBlack() { return writeConfirmed(kCommand, 'B'); }

bool MindsensorsLineLeader::readValues(SensorValues& vValues) {
    std::uint8_t lBytes[kReading] = {};
    if (!readConfirmed(kSteering, lBytes, sizeof lBytes)) {
        return false;
    }
    // Without the cast a negative steering would come out large and positive: 0xF6 is -10, not
    // 246.
    vValues.push(static_cast<std::int8_t>(lBytes[0]));
    vValues.push(lBytes[1]);
    vValues.push(lBytes[2]);
    for (std::size_t lIndex = kSensorsAt; lIndex < kReading; ++lIndex) {
        vValues.push(lBytes[lIndex]);
    }
    return true;
}

} // namespace Ostrel
