#include <ostrel/hitechnic_sensors.h>

#include <cstdio>

namespace Ostrel {
namespace {

// Older sensors spell the vendor one way, newer ones the other.
bool isHiTechnic(const std::string& vVendor) {
    return vVendor == "HiTechnc" || vVendor == "HITECHNC";
}

std::string hexAddress(int vAddress) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02X", static_cast<unsigned int>(vAddress & 0xFF));
    return lText;
}

} // namespace

HiTechnicSensor::HiTechnicSensor(std::shared_ptr<Comm::SerialCommunication> vCommunication,
                                 int vPort, int vAddress, const char* vDeviceType,
                                 const char* vName)
    : lDevice(std::move(vCommunication), vPort, vAddress), lDeviceType(vDeviceType), lName(vName) {}

bool HiTechnicSensor::connect() {
    lChecked = true;
    lConfirmed = false;
    lIdentity.reset();
    const std::string lWhere = "port " + std::to_string(lDevice.port() + 1) + " at address " +
                               hexAddress(lDevice.address());
    if (!lDevice.isUsable()) {
        lProblem = "no " + std::string(lName) + " can be reached on " + lWhere;
        return false;
    }
    if (!lDevice.setUpPort() || !(lIdentity = lDevice.identify())) {
        lProblem = "no I2C device answered on " + lWhere + "; is the " + lName + " plugged in?";
        return false;
    }
    if (!isHiTechnic(lIdentity->vendor) || lIdentity->deviceType != lDeviceType) {
        const std::string lFound = lIdentity->vendor.empty() && lIdentity->deviceType.empty()
                                       ? "a device without identity"
                                       : lIdentity->vendor + " " + lIdentity->deviceType;
        lProblem = lWhere + " has " + lFound + ", not a " + lName;
        return false;
    }
    lProblem.clear();
    lConfirmed = true;
    return true;
}

bool HiTechnicSensor::isConfirmed() {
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
