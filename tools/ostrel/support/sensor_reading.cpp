/*
 * Sets up sensors on the brick, takes readings and puts them into words or JSON. A sensor is first
 * plugged, which sets its type on a port, then settled, which waits for valid input, and only then
 * read. An OpenSensor carries the block, port and type from one step to the next. Steps that talk
 * to the brick return an exit code, after reporting what failed.
 */
#include "support/sensor_reading.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"

#include <array>

namespace Cli {
namespace {

// The ultrasonic value that stands for no echo; it is also the top of that sensor's scale.
constexpr int kNoEcho = 255;

std::string freshSimNote(const CommandContext& vContext) {
    return onFreshSim(vContext) ? std::string(" (") + kFreshSimNote + ")" : "";
}

// Relies on the color types having consecutive numbers from kColorFull to kColorNone.
bool isColorType(int vType) {
    return vType >= Ostrel::SensorType::kColorFull && vType <= Ostrel::SensorType::kColorNone;
}

} // namespace

// CLI11 writes into vOptions while parsing, so it must outlive vCommand's parse.
void addSensorArguments(CLI::App& vCommand, SensorOptions& vOptions) {
    vCommand.add_option("PORT", vOptions.port, "Input port: 1, 2, 3 or 4")
        ->required()
        ->check(sensorPortValidator());
    vCommand.add_option("TYPE", vOptions.type, sensorKindChoices())
        ->required()
        ->check(sensorTypeValidator());
}

int openSensor(const SensorOptions& vOptions, const CommandContext& vContext, OpenSensor& vSensor) {
    int lExitCode = kExitOk;
    std::shared_ptr<Ostrel::Block> lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    return attachSensor(lBlock, vOptions, vContext, vSensor);
}

// Plugs and settles a single sensor. For several, call plugSensor() for each and then
// settleSensors() once, so that they share one wait.
int attachSensor(const std::shared_ptr<Ostrel::Block>& vBlock, const SensorOptions& vOptions,
                 const CommandContext& vContext, OpenSensor& vSensor) {
    if (const int lFailure = plugSensor(vBlock, vOptions, vContext, vSensor)) {
        return lFailure;
    }
    return settleSensors({&vSensor}, *vBlock, vContext);
}

int plugSensor(const std::shared_ptr<Ostrel::Block>& vBlock, const SensorOptions& vOptions,
               const CommandContext& vContext, OpenSensor& vSensor) {
    const auto lPort = sensorPortNumber(vOptions.port);
    const Ostrel::SensorKind* lKind = sensorKindNamed(vOptions.type);
    // Checked again although the command line has validators, because the options may be filled in
    // another way and both lookups can come back empty.
    if (!lPort || lKind == nullptr || lKind->sensorType == Ostrel::SensorType::kNone) {
        reportError(vContext, "a sensor needs a port 1-4 and a known sensor type");
        return kExitUsage;
    }
    // Ports count from zero here and from one for the user: port 1 is held as 0, hence the "+ 1"
    // in messages and JSON.
    vSensor.port = *lPort;
    vSensor.type = lKind->sensorType;
    vSensor.typeName = std::string(lKind->name);
    // Shares ownership, so the block lives as long as the sensor opened on it.
    vSensor.block = vBlock;
    vSensor.sensor = std::make_shared<Ostrel::Sensor>();
    vSensor.sensor->setSensorType(vSensor.type);
    vBlock->setSensor(vSensor.sensor, vSensor.port);
    return checkLastExchange(*vBlock, vContext);
}

int settleSensors(const std::vector<OpenSensor*>& vSensors, Ostrel::Block& vBlock,
                  const CommandContext& vContext) {
    // Reads before the valid flag is back give the previous type's value, or zero.
    if (!vBlock.waitUntilInputsValid()) {
        // A failed exchange is reported as such; otherwise the wait just ended without valid
        // input, and the loop below looks for the port to blame. If each sensor in vSensors is
        // valid after all, setup goes on.
        if (const int lFailure = checkLastExchange(vBlock, vContext)) {
            return lFailure;
        }
        for (const OpenSensor* lSensor : vSensors) {
            const auto lValues = lSensor->sensor->getInputValues();
            if (!lValues) {
                return checkLastExchange(vBlock, vContext);
            }
            if (!lValues->valid) {
                reportError(
                    vContext,
                    "the brick has no valid reading on port " + std::to_string(lSensor->port + 1) +
                        (isColorType(lSensor->type) ? "; is a color sensor plugged in?" : "") +
                        freshSimNote(vContext));
                return kExitFailed;
            }
        }
    }
    for (const OpenSensor* lSensor : vSensors) {
        if (lSensor->type == Ostrel::SensorType::kUltrasonic) {
            lSensor->sensor->enableSonar();
            if (const int lFailure = checkLastExchange(vBlock, vContext)) {
                return lFailure;
            }
        }
    }
    return kExitOk;
}

int takeReading(OpenSensor& vSensor, const CommandContext& vContext, int& vValue) {
    vValue = vSensor.sensor->getValue();
    // The ultrasonic poll meets "transaction pending" answers on its way; only a failed link
    // or no reading at all tells that the reading failed.
    const auto& lOutcome = vSensor.block->getCommunication()->lastOutcome();
    // With a BrickStatus outcome and vValue at -1 this is passed over, and the message below asks
    // about the plug instead. Any other failed outcome is reported as a failed exchange.
    if (!lOutcome.ok() && (lOutcome.code != Comm::OutcomeCode::BrickStatus || vValue >= 0)) {
        return checkLastExchange(*vSensor.block, vContext);
    }
    if (vValue < 0) {
        reportError(vContext, "the sensor on port " + std::to_string(vSensor.port + 1) +
                                  " gave no reading; is it plugged in?" + freshSimNote(vContext));
        return kExitFailed;
    }
    return kExitOk;
}

// The value goes out as a bare number, so an ultrasonic 255 stays 255 here, where
// describeReading() says "no echo".
JsonObject readingJson(const OpenSensor& vSensor, int vValue) {
    return JsonObject()
        .addNumber("port", vSensor.port + 1)
        .addText("type", vSensor.typeName)
        .addNumber("value", vValue);
}

std::string describeReading(int vType, int vValue) {
    // Indexed by the sensor's color number: 2 gives "2 (blue)", while 7 is past the end and gives
    // "7 (unknown)".
    static constexpr std::array<const char*, 7> kColorNames{"none",   "black", "blue", "green",
                                                            "yellow", "red",   "white"};
    switch (vType) {
    case Ostrel::SensorType::kTouch: return vValue != 0 ? "pressed" : "released";
    case Ostrel::SensorType::kUltrasonic:
        return vValue == kNoEcho ? "no echo" : std::to_string(vValue) + " cm";
    case Ostrel::SensorType::kColorFull:
        return std::to_string(vValue) + " (" +
               (vValue >= 0 && vValue < static_cast<int>(kColorNames.size()) ? kColorNames[vValue]
                                                                             : "unknown") +
               ")";
    default: return std::to_string(vValue) + " %";
    }
}

// The largest value describeReading() expects for the type, so the two must change together: 6 is
// the index of "white", the last color name, and 100 goes with the percent default.
int fullScale(int vType) {
    switch (vType) {
    case Ostrel::SensorType::kTouch: return 1;
    case Ostrel::SensorType::kUltrasonic: return kNoEcho;
    case Ostrel::SensorType::kColorFull: return 6;
    default: return 100;
    }
}

} // namespace Cli
