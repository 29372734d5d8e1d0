#include <ostrel/block.h>
#include <ostrel/motor.h>
#include <ostrel/sensor.h>

namespace Ostrel {

int Block::setSensor(std::shared_ptr<Sensor> vSensor, int vSensorPort) {
    if (!vSensor || vSensor->getSensorType() == SensorType::kNone ||
        lSensorMap.count(vSensorPort) != 0) {
        return -1;
    }
    vSensor->setCommunication(lCommunication);
    vSensor->setPort(vSensorPort);
    lSensorMap.emplace(vSensorPort, vSensor);
    // Sends the input setting the sensor could only remember while it had no port.
    return vSensor->setSensorType(vSensor->getSensorType());
}

int Block::readSensor(int vSensorPort) {
    const auto lSensor = lSensorMap.find(vSensorPort);
    return lSensor == lSensorMap.end() ? -1 : lSensor->second->getValue();
}

int Block::remSensor(int vSensorPort) { return lSensorMap.erase(vSensorPort) != 0 ? 1 : -1; }

std::shared_ptr<Sensor> Block::getSensor(int vSensorPort) const {
    const auto lSensor = lSensorMap.find(vSensorPort);
    return lSensor == lSensorMap.end() ? nullptr : lSensor->second;
}

int Block::setMotor(std::shared_ptr<Motor> vMotor, int vMotorPort) {
    if (!vMotor || lMotorMap.count(vMotorPort) != 0) {
        return -1;
    }
    vMotor->setCommunication(lCommunication);
    vMotor->setPort(vMotorPort);
    lMotorMap.emplace(vMotorPort, std::move(vMotor));
    return 1;
}

int Block::remMotor(int vMotorPort) { return lMotorMap.erase(vMotorPort) != 0 ? 1 : -1; }

std::shared_ptr<Motor> Block::getMotor(int vMotorPort) const {
    const auto lMotor = lMotorMap.find(vMotorPort);
    return lMotor == lMotorMap.end() ? nullptr : lMotor->second;
}

int Block::getRotationCount(int vMotorPort) {
    const auto lMotor = lMotorMap.find(vMotorPort);
    return lMotor == lMotorMap.end() ? -1 : lMotor->second->getRotationCount();
}

} // namespace Ostrel
