/*
 * Holds a sensor's port, transport and type code, and passes the type on to the brick when both
 * others are known. The light and colour methods are guarded shortcuts that end in setSensorType.
 */
#include <ostrel/opcodes.h>
#include <ostrel/sensor.h>

#include "devices/sensor/sensor_types.h"
#include "protocol/bytes.h"

#include <array>

namespace Ostrel {

Sensor::Sensor() = default;

int Sensor::setPort(int vPort) {
    lPort = vPort;
    return 1;
}

int Sensor::setCommunication(std::shared_ptr<Comm::SerialCommunication> vCommunication) {
    lCommunication = std::move(vCommunication);
    return 1;
}

std::optional<SensorMapping> Sensor::getSensorMapping(int vSensorType) const {
    return findSensorMapping(vSensorType);
}

// Returns -1 for an unknown code and keeps the previous type, 1 when the type is merely stored,
// and 2 when the command was also handed to the transport.
int Sensor::setSensorType(int vSensorType) {
    const auto lMapping = findSensorMapping(vSensorType);
    if (!lMapping) {
        return -1;
    }
    lSensorType = vSensorType;
    // Remembered for now; Block::setSensor sends it once the sensor has a port and a transport.
    if (!lCommunication || lPort == -1) {
        return 1;
    }
    const std::array<std::uint8_t, 4> lBody{Op::kSetInputMode, Bytes::low8(lPort),
                                            lMapping->inputType, lMapping->inputMode};
    auto lReply = Bytes::preparedReply<Op::kSetInputModeReply>();
    lCommunication->sendDirectCommand(1, lBody.data(), lBody.size(), lReply.data(), lReply.size());
    return 2;
}

int Sensor::getSensorType() const { return lSensorType; }

// Acts only on an inactive light sensor, so calling it for another type cannot turn that sensor
// into a light sensor.
void Sensor::enableLight() {
    if (lSensorType == SensorType::kLightInactive) {
        setSensorType(SensorType::kLightActive);
    }
}

void Sensor::disableLight() {
    if (lSensorType == SensorType::kLightActive) {
        setSensorType(SensorType::kLightInactive);
    }
}

void Sensor::changeColor(int vColorValue) {
    // The range test relies on the colour type codes being consecutive from kColorFull to
    // kColorNone.
    const bool lColor =
        vColorValue >= SensorType::kColorFull && vColorValue <= SensorType::kColorNone;
    if (lColor && vColorValue != lSensorType) {
        setSensorType(vColorValue);
    }
}

} // namespace Ostrel
