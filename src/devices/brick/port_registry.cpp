/*
 * Keeps track of which sensor and motor object sits on which port, and gives each the block's link
 * and its port number when it is added. One mutex guards both maps. readSensor and
 * getRotationCount fetch a shared_ptr under that lock and ask the device after releasing it, so a
 * device removed meanwhile stays alive until the call ends.
 */
#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/sensor.h>

#include <mutex>

namespace Ostrel {

int Block::setSensor(std::shared_ptr<Sensor> vSensor, int vSensorPort) {
    if (!vSensor || vSensor->getSensorType() == SensorType::kNone) {
        return -1;
    }
    {
        const std::lock_guard<std::mutex> lLock(lPortsMutex);
        // Tested before the sensor is touched, so one refused for a taken port keeps the link and
        // port it had. A port must be freed with remSensor before it can take another sensor.
        if (lSensorMap.count(vSensorPort) != 0) {
            return -1;
        }
        vSensor->setCommunication(lCommunication);
        vSensor->setPort(vSensorPort);
        lSensorMap.emplace(vSensorPort, vSensor);
    }
    // Sends the input setting the sensor could only remember while it had no port.
    return vSensor->setSensorType(vSensor->getSensorType());
}

int Block::readSensor(int vSensorPort) {
    // The exchange runs outside the map's lock: other threads' ports are not held up by it.
    const auto lSensor = getSensor(vSensorPort);
    return lSensor ? lSensor->getValue() : -1;
}

int Block::remSensor(int vSensorPort) {
    const std::lock_guard<std::mutex> lLock(lPortsMutex);
    // This drops the map's reference only; a sensor held elsewhere is not told that it lost its
    // port.
    return lSensorMap.erase(vSensorPort) != 0 ? 1 : -1;
}

std::shared_ptr<Sensor> Block::getSensor(int vSensorPort) const {
    const std::lock_guard<std::mutex> lLock(lPortsMutex);
    const auto lSensor = lSensorMap.find(vSensorPort);
    return lSensor == lSensorMap.end() ? nullptr : lSensor->second;
}

int Block::setMotor(std::shared_ptr<Motor> vMotor, int vMotorPort) {
    const std::lock_guard<std::mutex> lLock(lPortsMutex);
    if (!vMotor || lMotorMap.count(vMotorPort) != 0) {
        return -1;
    }
    vMotor->setCommunication(lCommunication);
    vMotor->setPort(vMotorPort);
    // Moved last, because the calls above still need the pointer.
    lMotorMap.emplace(vMotorPort, std::move(vMotor));
    return 1;
}

int Block::remMotor(int vMotorPort) {
    const std::lock_guard<std::mutex> lLock(lPortsMutex);
    return lMotorMap.erase(vMotorPort) != 0 ? 1 : -1;
}

std::shared_ptr<Motor> Block::getMotor(int vMotorPort) const {
    const std::lock_guard<std::mutex> lLock(lPortsMutex);
    const auto lMotor = lMotorMap.find(vMotorPort);
    return lMotor == lMotorMap.end() ? nullptr : lMotor->second;
}

int Block::getRotationCount(int vMotorPort) {
    const auto lMotor = getMotor(vMotorPort);
    return lMotor ? lMotor->getRotationCount() : -1;
}

} // namespace Ostrel
