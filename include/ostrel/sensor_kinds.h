#pragma once

#include <ostrel/export.h>
#include <ostrel/kind_sensor.h>

#include <string_view>
#include <vector>

namespace Ostrel {

/// The HiTechnic I2C sensor a kind names; None for the LEGO sensors, which a sensor type code
/// (SensorType) sets up.
enum class HiTechnicModel { None, Compass, Accelerometer, IrSeekerAc, IrSeekerDc, Color };

/// One kind of sensor by the name people give it: the one vocabulary of the tool, the Python
/// package and the web view.
struct SensorKind {
    std::string_view name;  ///< The name shown and listed: "light-ambient".
    std::string_view alias; ///< An older name that is accepted too ("light-off"), or empty.
    int sensorType;         ///< The SensorType code of a LEGO sensor, SensorType::kNone else.
    HiTechnicModel hiTechnic;
    std::string_view reads; ///< What a reading is, in a few words.
    /// Makes the sensor of a kind read through KindSensor; nullptr for the kinds above.
    KindSensorMaker make = nullptr;
    /// The names of a KindSensor reading's numbers, separated by ',': "angle,total,rpm".
    std::string_view fields = {};
};

/// Every sensor kind, LEGO sensors first, in the order they are listed to people.
OSTREL_API const std::vector<SensorKind>& sensorKinds();
/// The kind a name or alias stands for, in either case and with '_' for '-'; nullptr for none.
OSTREL_API const SensorKind* findSensorKind(std::string_view vName);
/// The kind a sensor type code is set up by; nullptr for a code with no kind.
OSTREL_API const SensorKind* sensorKindOfType(int vSensorType);

/// The `vIndex`th name of a kind's fields ("" past the last).
OSTREL_API std::string_view sensorKindField(const SensorKind& vKind, std::size_t vIndex);

/// The input port (0 to 3) of a sensor port as printed on the brick: "1" to "4", or "S1" to
/// "S4" in either case; -1 for anything else.
OSTREL_API int sensorPortIndex(std::string_view vName);

} // namespace Ostrel
