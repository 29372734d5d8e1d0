#pragma once

#include "support/command_context.h"
#include "support/json_object.h"
#include <CLI/CLI.hpp>

#include <ostrel/block.h>
#include <ostrel/sensor.h>

#include <memory>
#include <string>
#include <vector>

namespace Cli {

/// The sensor a command reads, as given on the command line.
struct SensorOptions {
    std::string port; ///< 1 to 4, or S1 to S4.
    std::string type; ///< A sensor kind's name or alias: touch, light, ..., color-hitechnic.
};

/// Binds PORT and TYPE of `ostrel sensor` and `ostrel watch`.
void addSensorArguments(CLI::App& vCommand, SensorOptions& vOptions);

/// A sensor attached to a connected brick, ready to be read.
struct OpenSensor {
    std::shared_ptr<Ostrel::Block> block;
    std::shared_ptr<Ostrel::Sensor> sensor;
    int port = -1; ///< 0 to 3.
    int type = -1; ///< The sensor type code.
    std::string typeName;
};

/// Connects the brick, attaches the sensor the options name and waits (at most about a second)
/// until the brick's reading of it is valid; switches an ultrasonic sensor to continuous
/// measuring. Returns kExitOk, or the exit code after writing why to `err`.
int openSensor(const SensorOptions& vOptions, const CommandContext& vContext, OpenSensor& vSensor);

/// Attaches the sensor the options name to a brick already connected and waits as openSensor()
/// does.
int attachSensor(const std::shared_ptr<Ostrel::Block>& vBlock, const SensorOptions& vOptions,
                 const CommandContext& vContext, OpenSensor& vSensor);

/// Attaches the sensor the options name and sends its input setting, without waiting for it:
/// several sensors are plugged first and then settled together by settleSensors().
int plugSensor(const std::shared_ptr<Ostrel::Block>& vBlock, const SensorOptions& vOptions,
               const CommandContext& vContext, OpenSensor& vSensor);

/// Waits once until the brick's readings of all of `vSensors` (plugged on `vBlock`) are valid,
/// naming the first port that is not when one stays invalid; then switches the ultrasonic
/// sensors among them to continuous measuring.
int settleSensors(const std::vector<OpenSensor*>& vSensors, Ostrel::Block& vBlock,
                  const CommandContext& vContext);

/// Takes one reading into `vValue`. Returns kExitOk, or the exit code after writing why to
/// `err`.
int takeReading(OpenSensor& vSensor, const CommandContext& vContext, int& vValue);

/// A reading for --json: {"port":1,"type":"touch","value":1}.
JsonObject readingJson(const OpenSensor& vSensor, int vValue);

/// A reading as a person reads it: "pressed", "42 %", "17 cm", "5 (red)".
std::string describeReading(int vType, int vValue);

/// The largest reading a type gives, for bars.
int fullScale(int vType);

} // namespace Cli
