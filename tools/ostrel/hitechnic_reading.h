#pragma once

#include "cli_context.h"
#include "sensor_reading.h"

#include <ostrel/hitechnic_sensors.h>

#include <memory>
#include <string>

namespace Cli {

/// One reading, ready to show: the text, the JSON, and a number with its scale for a bar.
struct Sample {
    std::string text;
    JsonObject json;
    int value = 0;
    int fullScale = 1;
};

/// A HiTechnic sensor the tool reads, once its identity is confirmed.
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
    std::shared_ptr<Ostrel::Block> lBlock;
    std::unique_ptr<Ostrel::HiTechnicSensor> lSensor;
    const Ostrel::SensorKind* lKind = nullptr;
    int lPort = 0;
};

} // namespace Cli
