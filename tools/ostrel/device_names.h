#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

// The names a user gives ports and sensors on the command line, as printed on the brick.
namespace Cli {

/// The output port number (0 to 2) for the letter A, B or C in either case.
std::optional<int> motorPortNumber(const std::string& vLetter);
/// The letter printed on the brick for output port 0 to 2.
std::string motorPortLetter(int vPort);
/// The input port number (0 to 3) for the sensor port 1 to 4.
std::optional<int> sensorPortNumber(const std::string& vDigit);

/// The sensor type code for a name such as "touch" or "color-red".
std::optional<int> sensorTypeCode(const std::string& vName);
/// Whether a sensor type names a HiTechnic I2C sensor: compass, accel, irseeker (AC),
/// irseeker-dc, color-hitechnic.
bool isHiTechnicKind(const std::string& vName);
/// The name of a sensor type code, or "" for a code with no name.
std::string sensorTypeName(int vCode);

/// Validators that refuse anything else with a message listing what is accepted.
CLI::Validator motorPortValidator();
CLI::Validator sensorPortValidator();
CLI::Validator sensorTypeValidator();

} // namespace Cli
