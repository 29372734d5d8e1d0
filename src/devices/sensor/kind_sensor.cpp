/*
 * Gives different kinds of sensors one way to be read: read() makes sure of the connection, then
 * lets the derived class push its values. AnalogKindSensor sets an input type and converts a raw
 * value with fromRaw(), while I2cKindSensor checks the identity and then works on registers.
 */
#include <ostrel/kind_sensor.h>

#include "devices/sensor/identity_check.h"

namespace Ostrel {

bool KindSensor::read(SensorValues& vValues) {
    // Cleared before the connection check, so a failed read does not leave old values counted.
    vValues.count = 0;
    return isConnected() && readValues(vValues);
}

bool KindSensor::isConnected() {
    if (!lChecked) {
        connect();
    }
    return lConnected;
}

AnalogKindSensor::AnalogKindSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                   int vPort, int vSensorType)
    : lCommunication(std::move(vCommunication)) {
    lSensor.setPort(vPort);
    lSensor.setSensorType(vSensorType);
}

bool AnalogKindSensor::connect() {
    const bool lSent = changeType(lSensor.getSensorType());
    setProblem(lSent ? "" : "the brick did not set up the port for the sensor");
    setConnected(lSent);
    return lSent;
}

bool AnalogKindSensor::changeType(int vSensorType) {
    // The constructor gave lSensor no transport, so it only stored the type there. With one,
    // setSensorType() returns 2 once the command is sent, and lastOutcome() tells whether the
    // exchange succeeded.
    lSensor.setCommunication(lCommunication);
    return lCommunication && lSensor.setSensorType(vSensorType) == 2 &&
           lCommunication->lastOutcome().ok();
}

int AnalogKindSensor::rawValue() {
    const auto lValues = lSensor.getValidInputValues();
    // -1 stands for a failed exchange as well as for values still not valid; readValues() stops on
    // it, so it is not passed to fromRaw().
    return lValues && lValues->valid ? lValues->raw : -1;
}

bool AnalogKindSensor::readValues(SensorValues& vValues) {
    const int lRaw = rawValue();
    if (lRaw < 0) {
        return false;
    }
    vValues.push(fromRaw(lRaw));
    return true;
}

I2cKindSensor::I2cKindSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                             int vAddress, const char* vVendors, const char* vDeviceType,
                             const char* vName)
    : lDevice(std::move(vCommunication), vPort, vAddress), lVendors(vVendors),
      lDeviceType(vDeviceType), lName(vName) {}

bool I2cKindSensor::connect() {
    setProblem(checkIdentity(lDevice, lVendors, lDeviceType, lName, lIdentity));
    setConnected(problem().empty());
    return problem().empty();
}

bool I2cKindSensor::readConfirmed(std::uint8_t vRegister, std::uint8_t* vBytes,
                                  std::size_t vCount) {
    return isConnected() && lDevice.readRegisters(vRegister, vBytes, vCount);
}

bool I2cKindSensor::writeConfirmed(std::uint8_t vRegister, std::uint8_t vValue) {
    return isConnected() && lDevice.writeRegister(vRegister, vValue);
}

} // namespace Ostrel
