#pragma once

#include "support/command_context.h"
#include "support/json_object.h"
#include "support/sensor_reading.h"

#include <ostrel/hitechnic_sensors.h>
#include <ostrel/kind_sensor.h>
#include <ostrel/sensor_kinds.h>

#include <memory>
#include <string>
#include <vector>

namespace Cli {

/// One reading, ready to show: the text, the JSON, and a number with its scale for a bar.
struct Sample {
    std::string text;
    JsonObject json;
    int value = 0;
    int fullScale = 1;
    /// Every number of a reading with several, one CSV column each; empty for one number.
    std::vector<int> columns;
};

/// The names of a HiTechnic sensor's numbers, one CSV column each, in the order of
/// Sample::columns; empty for the compass, whose one number is its column.
std::vector<std::string> hiTechnicColumnFields(Ostrel::HiTechnicModel vModel);

/// A HiTechnic sensor, or a sensor of a kind read through KindSensor, that the tool reads once
/// its identity is confirmed.
class HiTechnicReader {
public:
    /// Connects the brick and checks that the sensor the options name is plugged in. Returns
    /// kExitOk, or the exit code after writing why to `err`.
    int open(const SensorOptions& vOptions, const CommandContext& vContext);
    /// As open(), on a brick already connected.
    int attach(const std::shared_ptr<Ostrel::Block>& vBlock, const SensorOptions& vOptions,
               const CommandContext& vContext);
    /// Takes one reading. Returns kExitOk, or the exit code after writing why to `err`.
    int take(const CommandContext& vContext, Sample& vSample);

private:
    // kExitOk when connected; otherwise the exit code after saying why.
    int connected(bool vConnected, const std::string& vProblem, const CommandContext& vContext);
    bool takeKind(Sample& vSample);

    std::shared_ptr<Ostrel::Block> lBlock;
    std::unique_ptr<Ostrel::HiTechnicSensor> lSensor;
    std::unique_ptr<Ostrel::KindSensor> lKindSensor;
    const Ostrel::SensorKind* lKind = nullptr;
    int lPort = 0;
};

} // namespace Cli
