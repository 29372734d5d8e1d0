#include "world/sensor_model.h"

namespace Sim {

// Each model's file makes it.
std::unique_ptr<SensorModel> makeHiTechnicGyro();
std::unique_ptr<SensorModel> makeHiTechnicEopd();
std::unique_ptr<SensorModel> makeHiTechnicAngle();
std::unique_ptr<SensorModel> makeHiTechnicBarometer();
std::unique_ptr<SensorModel> makeLegoTemperature();
std::unique_ptr<SensorModel> makeMindsensorsDistance();
std::unique_ptr<SensorModel> makeMindsensorsLineLeader();
std::unique_ptr<SensorModel> makeDexterImu();
std::unique_ptr<SensorModel> makeHiTechnicIrLink();

namespace {

struct CatalogueEntry {
    const char* name;
    std::unique_ptr<SensorModel> (*make)();
};

// The names are those of the library's sensor kinds; a kind read two ways (the EOPD's two
// ranges) is one sensor here.
// clang-format off
constexpr CatalogueEntry kCatalogue[] = {
    {"gyro", makeHiTechnicGyro},
    {"eopd", makeHiTechnicEopd},
    {"angle", makeHiTechnicAngle},
    {"barometer", makeHiTechnicBarometer},
    {"temperature", makeLegoTemperature},
    {"distance", makeMindsensorsDistance},
    {"lineleader", makeMindsensorsLineLeader},
    {"imu", makeDexterImu},
    {"irlink", makeHiTechnicIrLink},
};
// clang-format on

} // namespace

std::unique_ptr<SensorModel> makeSensorModel(const std::string& vName) {
    for (const CatalogueEntry& lEntry : kCatalogue) {
        if (vName == lEntry.name) {
            std::unique_ptr<SensorModel> lModel = lEntry.make();
            lModel->setName(vName);
            return lModel;
        }
    }
    return nullptr;
}

std::vector<std::string> sensorModelNames() {
    std::vector<std::string> lNames;
    for (const CatalogueEntry& lEntry : kCatalogue) {
        lNames.emplace_back(lEntry.name);
    }
    return lNames;
}

} // namespace Sim
