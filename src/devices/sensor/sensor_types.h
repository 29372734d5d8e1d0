#pragma once

#include <ostrel/sensor.h>

#include <optional>

namespace Ostrel {

/// The input setting the brick takes for a sensor type code; none for a code not in the table.
std::optional<SensorMapping> findSensorMapping(int vSensorType);

} // namespace Ostrel
