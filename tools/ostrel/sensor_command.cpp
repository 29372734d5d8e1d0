/*
 * Takes one sensor reading: turns the port and type texts into codes, connects, attaches the
 * sensor, reads it once and writes the value. The helpers report their own errors and set the exit
 * code, so a failure here only has to return it. Setup declares the arguments and runs the command
 * from its callback.
 */
#include "sensor_command.h"

#include "device_names.h"
#include "sensor_reading.h"

#include <memory>

namespace Cli {

int runSensorCommand(const SensorOptions& vOptions, const CommandContext& vContext) {
    const auto lPort = sensorPortNumber(vOptions.port);
    const auto lType = sensorTypeCode(vOptions.type);
    // Also covers callers that fill the options without the validators below. It comes before
    // connecting, so wrong arguments never touch the brick.
    if (!lPort || !lType) {
        reportError(vContext, "sensor needs a port 1-4 and a known sensor type");
        return kExitUsage;
    }
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    auto lSensor = attachSensor(*lBlock, *lPort, *lType, vContext, lExitCode);
    int lValue = 0;
    // The order matters: takeReading() gets the sensor by reference and must be skipped when
    // attaching returned null.
    if (!lSensor || !takeReading(*lSensor, *lBlock, *lPort, vContext, lValue, lExitCode)) {
        return lExitCode;
    }
    // Port numbers count from 0 inside, so port "3" is held as 2 and printed as 3 again. The JSON
    // repeats the type as it was typed.
    writeResult(vContext,
                JsonObject()
                    .addNumber("port", *lPort + 1)
                    .addText("type", vOptions.type)
                    .addNumber("value", lValue),
                describeReading(*lType, lValue));
    return kExitOk;
}

// CLI11 keeps references to these fields and fills them while parsing, so vOptions must live until
// then.
void addSensorArguments(CLI::App& vCommand, SensorOptions& vOptions) {
    vCommand.add_option("PORT", vOptions.port, "Input port: 1, 2, 3 or 4")
        ->required()
        ->check(sensorPortValidator());
    vCommand
        .add_option("TYPE", vOptions.type,
                    "touch, light, light-off, sound, sound-a, ultrasonic, color, color-red, "
                    "color-green, color-blue or color-off")
        ->required()
        ->check(sensorTypeValidator());
}

void setupSensorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // Shared, because this function returns before parsing starts; the copy held by the callback
    // keeps the options alive.
    auto lOptions = std::make_shared<SensorOptions>();
    auto* lCommand = vApp.add_subcommand("sensor", "Take one reading of a sensor on port 1-4");
    addSensorArguments(*lCommand, *lOptions);
    lCommand->footer("Examples:\n"
                     "  ostrel sensor 1 touch\n"
                     "  ostrel sensor 3 light-off --json\n"
                     "  ostrel sensor 4 ultrasonic");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { vExitCode = runSensorCommand(*lOptions, vContext); });
}

} // namespace Cli
