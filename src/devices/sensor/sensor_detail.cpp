#include <ostrel/opcodes.h>
#include <ostrel/sensor.h>

#include "devices/sensor/input_request.h"
#include "devices/sensor/sensor_types.h"
#include "protocol/bytes.h"
#include "protocol/telegram_layouts.h"

#include <array>

namespace Ostrel {
namespace {

// A settling port is asked about this often: its valid flag comes back within 1 ms to 400 ms.
constexpr std::chrono::milliseconds kValidPoll{10};

// Whether the exchange brought the whole reply to `vOpcode`; an untouched buffer keeps its
// 0x01 fill and echoes nothing the library sends here.
bool answered(const Comm::SerialCommunication& vCommunication, std::uint8_t vEcho,
              std::uint8_t vOpcode) {
    return vEcho == vOpcode && vCommunication.lastOutcome().ok();
}

} // namespace

std::optional<InputValues> Sensor::getInputValues() {
    if (!lCommunication) {
        return std::nullopt;
    }
    return InputRequest::read(*lCommunication, lPort);
}

bool Sensor::resetScaledValue() {
    if (!lCommunication) {
        return false;
    }
    const std::array<std::uint8_t, 2> lBody{Op::kResetInputScaledValue, Bytes::low8(lPort)};
    auto lReply = Bytes::preparedReply<Op::kResetInputScaledValueReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return answered(*lCommunication, Layout::Reply::kOpcode.get(lReply.data()),
                    Op::kResetInputScaledValue);
}

std::optional<InputValues> Sensor::getValidInputValues(std::chrono::milliseconds vBound) {
    auto lValues = getInputValues();
    if (!lValues || lValues->valid) {
        return lValues;
    }
    const auto lGiveUpAt = lCommunication->brickTime() + vBound;
    while (lValues && !lValues->valid && lCommunication->brickTime() < lGiveUpAt) {
        lCommunication->letTimePass(kValidPoll);
        lValues = getInputValues();
    }
    return lValues;
}

SensorReading Sensor::read() { return readingOf(std::nullopt); }

SensorReading Sensor::readValid(std::chrono::milliseconds vBound) { return readingOf(vBound); }

SensorReading Sensor::readingOf(std::optional<std::chrono::milliseconds> vSettleBound) {
    SensorReading lReading;
    if (lSensorType == SensorType::kUltrasonic) {
        // The distance is measured in a transfer of its own, which waits for the port.
        lReading.value = getValue();
        lReading.status =
            lReading.value < 0 ? SensorReading::Status::NoReading : SensorReading::Status::Valid;
        return lReading;
    }
    if (!findSensorMapping(lSensorType)) {
        return lReading;
    }
    const auto lValues = vSettleBound ? getValidInputValues(*vSettleBound) : getInputValues();
    if (!lValues) {
        return lReading;
    }
    if (!lValues->valid) {
        lReading.status = SensorReading::Status::NotYetValid;
        return lReading;
    }
    // As getValue() reads it: a touch sensor's low byte, the whole scaled value otherwise.
    lReading.value = lSensorType == SensorType::kTouch ? (lValues->scaled & 0xFF) : lValues->scaled;
    lReading.status = SensorReading::Status::Valid;
    return lReading;
}

} // namespace Ostrel
