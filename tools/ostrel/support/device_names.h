#pragma once

#include <CLI/CLI.hpp>

#include <ostrel/sensor_kinds.h>

#include <optional>
#include <string>

// The names a user gives ports and sensors on the command line, as printed on the brick.
namespace Cli {

/// The output port number (0 to 2) for the letter A, B or C in either case.
std::optional<int> motorPortNumber(const std::string& vLetter);
/// The letter printed on the brick for output port 0 to 2.
std::string motorPortLetter(int vPort);
/// The input port number (0 to 3) for the sensor port 1 to 4 (or S1 to S4).
std::optional<int> sensorPortNumber(const std::string& vName);

/// The sensor kind a name or an older alias stands for, nullptr for none.
const Ostrel::SensorKind* sensorKindNamed(const std::string& vName);
/// Every sensor kind's name, as "touch, light, ... or color-hitechnic".
std::string sensorKindChoices();

/// Validators that refuse anything else with a message listing what is accepted.
CLI::Validator motorPortValidator();
CLI::Validator sensorPortValidator();
CLI::Validator sensorTypeValidator();

} // namespace Cli
