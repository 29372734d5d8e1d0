#pragma once

#include "support/command_context.h"
#include "support/hitechnic_reading.h"
#include "support/sensor_reading.h"

#include <ostrel/kind_sensor.h>
#include <ostrel/motor.h>
#include <ostrel/sensor_kinds.h>

#include <memory>
#include <string>
#include <vector>

namespace Cli {

/// One column of `ostrel watch` and `ostrel record`: a LEGO sensor, a HiTechnic sensor, or a
/// motor's rotation count (motorPort >= 0).
struct WatchColumn {
    SensorOptions sensor;
    const Ostrel::SensorKind* kind = nullptr;
    int motorPort = -1;
    Ostrel::Motor motor;
    OpenSensor open;
    HiTechnicReader hiTechnic;

    bool isHiTechnic() const;
    // Whether the reading stands in the input or output module's IO map: motors and the
    // analog sensors, which the brick reads itself, not the I2C ones.
    bool isInSnapshot() const;
};

/// Splits "1 touch 3 light A" into columns; "" or why the words do not make columns.
std::string parseWatchColumns(const std::vector<std::string>& vItems,
                              std::vector<WatchColumn>& vColumns);

/// Sets every column up on a connected brick; kExitOk or the exit code after saying why.
int attachWatchColumns(std::vector<WatchColumn>& vColumns,
                       const std::shared_ptr<Ostrel::Block>& vBlock,
                       const CommandContext& vContext);

/// The columns' names in a CSV header: port1_touch, motorB_degrees, ...
std::vector<std::string> watchColumnNames(const std::vector<WatchColumn>& vColumns);

/// Reads every column into `vSamples`; kExitOk or the exit code after saying why. Two or more
/// motors and analog sensors are read together in a snapshot of every port.
int readWatchColumns(std::vector<WatchColumn>& vColumns, Ostrel::Block& vBlock,
                     const CommandContext& vContext, std::vector<Sample>& vSamples);

} // namespace Cli
