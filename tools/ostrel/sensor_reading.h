#pragma once

#include "cli_context.h"

#include <ostrel/sensor.h>

#include <memory>
#include <string>

namespace Cli {

/// Attaches a sensor of type code vType to the Block on input port vPort and waits (at most
/// about a second) until the brick's reading of it is valid; switches an ultrasonic sensor to
/// continuous measuring. On failure writes why to `err` and returns nullptr with the exit
/// code in `vExitCode`.
std::shared_ptr<Ostrel::Sensor> attachSensor(Ostrel::Block& vBlock, int vPort, int vType,
                                             const CommandContext& vContext, int& vExitCode);

/// Takes one reading. On failure writes why to `err` and returns false with the exit code in
/// `vExitCode`.
bool takeReading(Ostrel::Sensor& vSensor, const Ostrel::Block& vBlock, int vPort,
                 const CommandContext& vContext, int& vValue, int& vExitCode);

/// A reading as a person reads it: "pressed", "42 %", "17 cm", "5 (red)".
std::string describeReading(int vType, int vValue);

/// The largest reading a type gives, for bars.
int fullScale(int vType);

} // namespace Cli
