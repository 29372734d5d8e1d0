#include <ostrel/hitechnic_eopd.h>

namespace Ostrel {
namespace {

// The sensor takes the range from the line the light sensor's lamp is switched with: lit is
// long.
int sensorTypeOf(HiTechnicEopd::Range vRange) {
    return vRange == HiTechnicEopd::Range::Long ? SensorType::kLightActive
                                                : SensorType::kLightInactive;
}

} // namespace

HiTechnicEopd::HiTechnicEopd(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort,
                             Range vRange)
    : AnalogKindSensor(std::move(vCommunication), vPort, sensorTypeOf(vRange)), lRange(vRange) {}

int HiTechnicEopd::getLevel() {
    SensorValues lValues;
    return read(lValues) ? lValues.value[0] : -1;
}

bool HiTechnicEopd::setRange(Range vRange) {
    if (!changeType(sensorTypeOf(vRange))) {
        return false;
    }
    lRange = vRange;
    return true;
}

} // namespace Ostrel
