/*
 * Holds the connection state that the HiTechnic sensor classes share. The first isConfirmed() runs
 * connect(), whose identity check also sets up the port, and readConfirmed() reads registers only
 * once that check has passed.
 */
#include <ostrel/hitechnic_sensors.h>

#include "devices/sensor/identity_check.h"

namespace Ostrel {

HiTechnicSensor::HiTechnicSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                 int vPort, int vAddress, const char* vDeviceType,
                                 const char* vName)
    : lDevice(std::move(vCommunication), vPort, vAddress), lDeviceType(vDeviceType), lName(vName) {}

bool HiTechnicSensor::connect() {
    lChecked = true;
    // Older sensors spell the vendor one way, newer ones the other.
    lProblem = checkIdentity(lDevice, "HiTechnc|HITECHNC", lDeviceType, lName, lIdentity);
    lConfirmed = lProblem.empty();
    return lConfirmed;
}

bool HiTechnicSensor::isConfirmed() {
    // A failed check is remembered too: if the sensor is plugged in later, connect() must be
    // called again.
    if (!lChecked) {
        connect();
    }
    return lConfirmed;
}

bool HiTechnicSensor::readConfirmed(std::uint8_t vRegister, std::uint8_t* vBytes,
                                    std::size_t vCount) {
    return isConfirmed() && lDevice.readRegisters(vRegister, vBytes, vCount);
}

} // namespace Ostrel
