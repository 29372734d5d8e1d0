#include <ostrel/hitechnic_gyro.h>

namespace Ostrel {

HiTechnicGyro::HiTechnicGyro(std::shared_ptr<Comm::SerialCommunication> vCommunication, int vPort)
    // The lamp-off light type powers nothing on the port and reads the line as it is.
    : AnalogKindSensor(std::move(vCommunication), vPort, SensorType::kLightInactive) {}

std::optional<int> HiTechnicGyro::getRate() {
    SensorValues lValues;
    return read(lValues) ? std::optional<int>(lValues.value[0]) : std::nullopt;
}

bool HiTechnicGyro::calibrate(int vReadings) {
    if (vReadings < 1 || !isConnected()) {
        return false;
    }
    long lSum = 0;
    bool lAllFullScale = true;
    for (int lIndex = 0; lIndex < vReadings; ++lIndex) {
        const int lRaw = rawValue();
        if (lRaw < 0) {
            return false;
        }
        lSum += lRaw;
        lAllFullScale = lAllFullScale && lRaw == kFullScale;
    }
    // An empty port reads full scale; a gyro lying still reads near its offset.
    if (lAllFullScale) {
        return false;
    }
    lOffset = static_cast<int>((lSum + vReadings / 2) / vReadings);
    return true;
}

} // namespace Ostrel
