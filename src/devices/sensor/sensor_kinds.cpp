/*
 * Lists the sensor kinds that can be chosen by name and finds them by name, alias or sensor type.
 * The lookups all search the table in sensorKinds(), and a found entry tells how the sensor is
 * read: by its brick sensor type, by a HiTechnic model, or through a KindSensor. Two further
 * helpers pick out one of an entry's field names and turn a port name into an index.
 */
#include <ostrel/dexter_imu.h>
#include <ostrel/hitechnic_angle.h>
#include <ostrel/hitechnic_barometer.h>
#include <ostrel/hitechnic_eopd.h>
#include <ostrel/hitechnic_gyro.h>
#include <ostrel/lego_temperature.h>
#include <ostrel/mindsensors_distance.h>
#include <ostrel/mindsensors_line_leader.h>
#include <ostrel/sensor.h>
#include <ostrel/sensor_kinds.h>

namespace Ostrel {
namespace {

// Folds only vGiven: '_' becomes '-' and A to Z become lower case, so "Light_Ambient" matches
// "light-ambient". Names and aliases in the table must therefore be lower case with '-', or they
// can never match.
bool sameName(std::string_view vGiven, std::string_view vName) {
    // An empty vName matches nothing, so an empty vGiven cannot select a kind that has no alias.
    if (vName.empty() || vGiven.size() != vName.size()) {
        return false;
    }
    for (std::size_t lIndex = 0; lIndex < vGiven.size(); ++lIndex) {
        char lChar = vGiven[lIndex];
        lChar = lChar == '_' ? '-' : lChar;
        lChar = lChar >= 'A' && lChar <= 'Z' ? static_cast<char>(lChar - 'A' + 'a') : lChar;
        if (lChar != vName[lIndex]) {
            return false;
        }
    }
    return true;
}

} // namespace

// Built on the first call and kept until the program ends. The list is const, so its entries never
// move and the pointers from the find functions stay valid.
const std::vector<SensorKind>& sensorKinds() {
    using M = HiTechnicModel;
    // Each row sets just one of sensor type, HiTechnic model or maker. The comma-separated fields
    // at the end must follow the order in which the class pushes its values: LegoTemperature
    // pushes Celsius first, so its fields read "celsius,fahrenheit".
    static const std::vector<SensorKind> kKinds{
        {"touch", "", SensorType::kTouch, M::None, "1 pressed, 0 released"},
        {"light", "", SensorType::kLightActive, M::None, "reflected light, lamp on, percent"},
        {"light-ambient", "light-off", SensorType::kLightInactive, M::None,
         "ambient light, lamp off, percent"},
        {"sound", "", SensorType::kSoundDb, M::None, "loudness in dB, percent"},
        {"sound-dba", "sound-a", SensorType::kSoundDba, M::None,
         "loudness in dB(A) (as the ear weighs it), percent"},
        {"ultrasonic", "", SensorType::kUltrasonic, M::None, "distance in cm, 255 no echo"},
        {"color", "", SensorType::kColorFull, M::None, "color number, 1 black to 6 white"},
        {"color-red", "", SensorType::kColorRed, M::None, "reflected light, red lamp, percent"},
        {"color-green", "", SensorType::kColorGreen, M::None,
         "reflected light, green lamp, percent"},
        {"color-blue", "", SensorType::kColorBlue, M::None, "reflected light, blue lamp, percent"},
        {"color-none", "color-off", SensorType::kColorNone, M::None,
         "ambient light, lamp off, percent"},
        {"compass", "", SensorType::kNone, M::Compass, "HiTechnic compass: heading, degrees"},
        {"accel", "accelerometer", SensorType::kNone, M::Accelerometer,
         "HiTechnic accelerometer: x, y, z (200 = 1 g)"},
        {"irseeker", "", SensorType::kNone, M::IrSeekerAc,
         "HiTechnic IR seeker, modulated (AC) light: direction 1 to 9, 0 none"},
        {"irseeker-dc", "", SensorType::kNone, M::IrSeekerDc,
         "HiTechnic IR seeker, unmodulated (DC) light: direction 1 to 9, 0 none"},
        {"color-hitechnic", "", SensorType::kNone, M::Color,
         "HiTechnic color sensor: color number 0 to 17, red, green, blue, white"},
        // Kinds read through KindSensor: one line each, with their class and fields.
        {"gyro", "", SensorType::kNone, M::None,
         "HiTechnic gyro: rotation rate, degrees per second, clockwise positive",
         makeKindSensor<HiTechnicGyro>, "rate"},
        {"eopd", "", SensorType::kNone, M::None,
         "HiTechnic EOPD, short range: reflected light 0 to 1023, more when nearer",
         makeKindSensor<HiTechnicEopd>, "level"},
        {"eopd-long", "", SensorType::kNone, M::None,
         "HiTechnic EOPD, long range (4 times as sensitive): reflected light 0 to 1023",
         makeKindSensor<HiTechnicEopdLong>, "level"},
        {"angle", "", SensorType::kNone, M::None,
         "HiTechnic angle sensor: angle 0 to 359, degrees turned since reset, rpm",
         makeKindSensor<HiTechnicAngle>, "angle,total,rpm"},
        {"barometer", "", SensorType::kNone, M::None,
         "HiTechnic barometer: pressure in pascals, temperature in tenths of a degree C",
         makeKindSensor<HiTechnicBarometer>, "pressure,temperature"},
        {"temperature", "", SensorType::kNone, M::None,
         "LEGO temperature sensor 9749: tenths of a degree, Celsius and Fahrenheit",
         makeKindSensor<LegoTemperature>, "celsius,fahrenheit"},
        {"distance", "dist-nx", SensorType::kNone, M::None,
         "Mindsensors DIST-Nx: distance in mm, the Sharp module's mV, its type 1 to 5",
         makeKindSensor<MindsensorsDistance>, "distance,voltage,module"},
        {"lineleader", "line-leader", SensorType::kNone, M::None,
         "Mindsensors LineLeader: steering, average 10-80, result bits, 8 sensors 0-100",
         makeKindSensor<MindsensorsLineLeader>, "steering,average,result,s1,s2,s3,s4,s5,s6,s7,s8"},
        {"imu", "dimu", SensorType::kNone, M::None,
         "Dexter dIMU: rotation rate x, y, z in degrees per second, acceleration x, y, z in mg",
         makeKindSensor<DexterImu>, "gx,gy,gz,ax,ay,az"},
    };
    return kKinds;
}

// The first match in table order wins, so a name or alias used twice would hide the later kind.
const SensorKind* findSensorKind(std::string_view vName) {
    for (const SensorKind& lKind : sensorKinds()) {
        if (sameName(vName, lKind.name) || sameName(vName, lKind.alias)) {
            return &lKind;
        }
    }
    return nullptr;
}

const SensorKind* sensorKindOfType(int vSensorType) {
    // kNone is shared by the kinds read by model or maker, so a search for it would return the
    // first of them, the compass.
    if (vSensorType == SensorType::kNone) {
        return nullptr;
    }
    for (const SensorKind& lKind : sensorKinds()) {
        if (lKind.sensorType == vSensorType) {
            return &lKind;
        }
    }
    return nullptr;
}

// Drops vIndex leading names, then returns the text up to the next comma. For "angle,total,rpm",
// index 1 gives "total", while index 3 uses up the list and gives an empty view. The view points
// into the text of vKind.fields and must not outlive it.
std::string_view sensorKindField(const SensorKind& vKind, std::size_t vIndex) {
    std::string_view lFields = vKind.fields;
    for (; vIndex > 0 && !lFields.empty(); --vIndex) {
        const std::size_t lComma = lFields.find(',');
        lFields.remove_prefix(lComma == std::string_view::npos ? lFields.size() : lComma + 1);
    }
    return lFields.substr(0, lFields.find(','));
}

// Takes "3" as well as "S3" or "s3" and gives 2, the zero-based index. "0", "5", "S" and "S12"
// give -1.
int sensorPortIndex(std::string_view vName) {
    if (vName.size() == 2 && (vName[0] == 'S' || vName[0] == 's')) {
        vName.remove_prefix(1);
    }
    if (vName.size() != 1 || vName[0] < '1' || vName[0] > '4') {
        return -1;
    }
    return vName[0] - '1';
}

} // namespace Ostrel
