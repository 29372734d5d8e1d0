/*
 * Takes a single reading of one sensor and prints it as text or JSON. The sensor's kind picks one
 * of two paths, HiTechnicReader or the openSensor and takeReading pair, and both open first, read
 * once and end in writeResult. A nonzero code from any step is returned at once as the exit code,
 * with nothing written as a result.
 */
#include "commands/sensor_command.h"

#include "support/command_output.h"
#include "support/device_names.h"
#include "support/hitechnic_reading.h"

#include <memory>

namespace Cli {

int runSensorCommand(const SensorOptions& vOptions, const CommandContext& vContext) {
    // The lookup can give null, which is tested before the kind is read; such a type goes on to
    // openSensor below. A kind with a HiTechnic model or with make set needs the reader, whose
    // sample already carries both its JSON and its text.
    const Ostrel::SensorKind* lKind = sensorKindNamed(vOptions.type);
    if (lKind != nullptr && (lKind->hiTechnic != Ostrel::HiTechnicModel::None || lKind->make)) {
        HiTechnicReader lReader;
        Sample lSample;
        if (const int lFailure = lReader.open(vOptions, vContext)) {
            return lFailure;
        }
        if (const int lFailure = lReader.take(vContext, lSample)) {
            return lFailure;
        }
        writeResult(vContext, lSample.json, lSample.text);
        return kExitOk;
    }
    OpenSensor lSensor;
    int lValue = 0;
    if (const int lFailure = openSensor(vOptions, vContext, lSensor)) {
        return lFailure;
    }
    if (const int lFailure = takeReading(lSensor, vContext, lValue)) {
        return lFailure;
    }
    writeResult(vContext, readingJson(lSensor, lValue), describeReading(lSensor.type, lValue));
    return kExitOk;
}

void setupSensorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<SensorOptions>();
    auto* lCommand = vApp.add_subcommand("sensor", "Take one reading of a sensor on port 1-4");
    addSensorArguments(*lCommand, *lOptions);
    lCommand->footer("Examples:\n"
                     "  ostrel sensor 1 touch\n"
                     "  ostrel sensor 3 light-ambient --json\n"
                     "  ostrel sensor 4 ultrasonic\n"
                     "  ostrel sensor 2 compass --json\n"
                     "  ostrel sensor 1 gyro");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runSensorCommand(*lOptions, vContext); });
}

} // namespace Cli
