/*
 * Turns the words of a command into columns and reads them as rows of samples. parseWatchColumns()
 * works on the words alone, attachWatchColumns() then sets the same columns up on a brick, and
 * only after that may readWatchColumns() be called, as often as wanted. A motorPort of 0 or more
 * makes a column a motor; otherwise its kind decides between the HiTechnic reader and the plain
 * sensor in open. A column gives one sample per reading but may have several names in the header.
 */
#include "support/watch_columns.h"

#include "support/command_output.h"
#include "support/device_names.h"
#include "support/number_check.h"

#include <algorithm>
#include <optional>

namespace Cli {

// A kind with make set is read through the HiTechnicReader too, even when its hiTechnic is None.
// Motors have no kind, hence the null test.
bool WatchColumn::isHiTechnic() const {
    return kind != nullptr &&
           (kind->hiTechnic != Ostrel::HiTechnicModel::None || kind->make != nullptr);
}

// open.type is -1 until the sensor is plugged, so the answer for an ultrasonic sensor holds only
// after attachWatchColumns().
bool WatchColumn::isInSnapshot() const {
    return motorPort >= 0 || (!isHiTechnic() && open.type != Ostrel::SensorType::kUltrasonic);
}

std::string parseWatchColumns(const std::vector<std::string>& vItems,
                              std::vector<WatchColumn>& vColumns) {
    for (std::size_t lIndex = 0; lIndex < vItems.size(); ++lIndex) {
        const std::string& lItem = vItems[lIndex];
        // The column is added before its words are checked, so after an error vColumns ends with
        // an unfinished column and must not be used. The reference holds for this turn only, as
        // the next emplace_back() may move the columns.
        WatchColumn& lColumn = vColumns.emplace_back();
        if (const auto lMotor = motorPortNumber(lItem)) {
            lColumn.motorPort = *lMotor;
        } else if (sensorPortNumber(lItem)) {
            if (lIndex + 1 == vItems.size()) {
                return "sensor port " + lItem + " needs a sensor type after it";
            }
            // A sensor takes two words, so the index moves on here as well: in "1 touch A" the
            // first turn uses words 0 and 1, and the second starts at A.
            lColumn.sensor = {lItem, vItems[++lIndex]};
            const std::string lWhy = sensorTypeValidator()(lColumn.sensor.type);
            if (!lWhy.empty()) {
                return lWhy;
            }
            // Looked up only after the validator accepted the type; watchColumnNames() and
            // readWatchColumns() use kind without a null test.
            lColumn.kind = sensorKindNamed(lColumn.sensor.type);
        } else {
            return "'" + lItem + "' is neither a sensor port 1-4 nor a motor port A-C";
        }
        // Compares the newest column with those before it; the bound leaves out the column itself.
        // Sensor ports are compared by number, so "1" and "S1" count as the same port, while
        // sensor port 1 and motor A do not clash.
        for (std::size_t lOther = 0; lOther + 1 < vColumns.size(); ++lOther) {
            const WatchColumn& lEarlier = vColumns[lOther];
            const bool lSameMotor =
                lColumn.motorPort >= 0 && lEarlier.motorPort == lColumn.motorPort;
            const bool lSameSensor =
                lColumn.motorPort < 0 && lEarlier.motorPort < 0 &&
                sensorPortNumber(lEarlier.sensor.port) == sensorPortNumber(lColumn.sensor.port);
            if (lSameMotor || lSameSensor) {
                return "port " + lItem + " is named twice; one port holds one sensor or motor";
            }
        }
    }
    return vColumns.empty() ? "watch what? e.g. `ostrel watch 1 touch A`" : "";
}

int attachWatchColumns(std::vector<WatchColumn>& vColumns,
                       const std::shared_ptr<Ostrel::Block>& vBlock,
                       const CommandContext& vContext) {
    // Every analog sensor's input setting goes out first, so that their ports settle together
    // (and while the digital sensors are checked) and are waited for once.
    std::vector<OpenSensor*> lPlugged;
    for (auto& lColumn : vColumns) {
        if (lColumn.motorPort < 0 && !lColumn.isHiTechnic()) {
            // A non-zero code ends the setup at once, here and below; columns set up before it
            // stay as they are.
            if (const int lFailure = plugSensor(vBlock, lColumn.sensor, vContext, lColumn.open)) {
                return lFailure;
            }
            // The pointers lead into vColumns, which must not grow or shrink until settleSensors()
            // has returned.
            lPlugged.push_back(&lColumn.open);
        }
    }
    for (auto& lColumn : vColumns) {
        if (lColumn.motorPort >= 0) {
            lColumn.motor.setCommunication(vBlock->getCommunication());
            lColumn.motor.setPort(lColumn.motorPort);
        } else if (lColumn.isHiTechnic()) {
            if (const int lFailure = lColumn.hiTechnic.attach(vBlock, lColumn.sensor, vContext)) {
                return lFailure;
            }
        }
    }
    return lPlugged.empty() ? kExitOk : settleSensors(lPlugged, *vBlock, vContext);
}

std::vector<std::string> watchColumnNames(const std::vector<WatchColumn>& vColumns) {
    std::vector<std::string> lNames;
    for (const auto& lColumn : vColumns) {
        if (lColumn.motorPort >= 0) {
            lNames.push_back("motor" + motorPortLetter(lColumn.motorPort) + "_degrees");
            continue;
        }
        // Ports count from 0 inside and from 1 in names. The name is built from the number and the
        // kind, not from the words typed, so "S2" also gives port2_.
        const std::string lName = "port" +
                                  std::to_string(*sensorPortNumber(lColumn.sensor.port) + 1) + "_" +
                                  std::string(lColumn.kind->name);
        // A kind with named numbers has a column for each: port2_angle_rpm, port1_accel_x.
        std::vector<std::string> lFields = hiTechnicColumnFields(lColumn.kind->hiTechnic);
        // An empty field name marks the end of a kind's fields.
        for (std::size_t lIndex = 0; !Ostrel::sensorKindField(*lColumn.kind, lIndex).empty();
             ++lIndex) {
            lFields.emplace_back(Ostrel::sensorKindField(*lColumn.kind, lIndex));
        }
        // Without named fields the column still needs one heading, the plain name.
        if (lFields.empty()) {
            lNames.push_back(lName);
        }
        for (const std::string& lField : lFields) {
            lNames.push_back(lName + "_" + lField);
        }
    }
    return lNames;
}

// Fills vSamples with one entry per column, in column order. A failure returns at once and leaves
// the list incomplete, so use it only after kExitOk.
int readWatchColumns(std::vector<WatchColumn>& vColumns, Ostrel::Block& vBlock,
                     const CommandContext& vContext, std::vector<Sample>& vSamples) {
    vSamples.clear();
    std::optional<Ostrel::BrickSnapshot> lSnapshot;
    // The snapshot is taken only when at least two columns can use it: "1 touch A" is read from
    // one, while A alone asks its motor directly. Ultrasonic and HiTechnic columns do not count
    // towards the two.
    if (std::count_if(vColumns.begin(), vColumns.end(),
                      [](const WatchColumn& vColumn) { return vColumn.isInSnapshot(); }) > 1) {
        lSnapshot = vBlock.snapshot();
        if (!lSnapshot) {
            return checkLastExchange(vBlock, vContext);
        }
    }
    for (auto& lColumn : vColumns) {
        Sample& lSample = vSamples.emplace_back();
        if (lColumn.motorPort >= 0) {
            // Wrapping the snapshot's entry in an optional gives both branches one type, so the
            // test below serves both; it can fail only for the direct request.
            const auto lState = lSnapshot ? std::optional(lSnapshot->outputs.at(lColumn.motorPort))
                                          : lColumn.motor.getOutputState();
            if (!lState) {
                return checkLastExchange(vBlock, vContext);
            }
            const std::string lLetter = motorPortLetter(lColumn.motorPort);
            lSample.value = lState->rotationCount;
            lSample.text = lLetter + ": " + std::to_string(lSample.value) + " degrees";
            lSample.json.addText("motor", lLetter).addNumber("degrees", lSample.value);
        } else if (lColumn.isHiTechnic()) {
            if (const int lFailure = lColumn.hiTechnic.take(vContext, lSample)) {
                return lFailure;
            }
            // Must follow take(), whose text is kept behind the port and kind put in front of it
            // here.
            lSample.text = std::to_string(*sensorPortNumber(lColumn.sensor.port) + 1) + " " +
                           std::string(lColumn.kind->name) + ": " + lSample.text;
        } else {
            const OpenSensor& lOpen = lColumn.open;
            // An ultrasonic sensor's distance is on its I2C bus, which the snapshot does not read.
            if (lSnapshot && lColumn.isInSnapshot()) {
                // lOpen.port counts from 0, as the snapshot's inputs do; the port shown to the
                // user below is one higher.
                lSample.value = lSnapshot->inputs.at(lOpen.port).scaled;
            } else if (const int lFailure = takeReading(lColumn.open, vContext, lSample.value)) {
                return lFailure;
            }
            lSample.fullScale = fullScale(lOpen.type);
            lSample.json = readingJson(lOpen, lSample.value);
            lSample.text = std::to_string(lOpen.port + 1) + " " + lOpen.typeName + ": " +
                           describeReading(lOpen.type, lSample.value);
        }
    }
    return kExitOk;
}

} // namespace Cli
