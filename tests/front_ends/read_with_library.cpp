// Reads sensors and motors through the library alone, for the test that every front-end tells
// the same: one line per item, the numbers a reading has in the order the tool prints them.
//
//     read_with_library PORT KIND ... [A|B|C] ...     (the brick: OSTREL_LINK)
#include <ostrel/ostrel.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Numbers = std::optional<std::vector<int>>;

// Reads one HiTechnic sensor through its own class, connecting before it asks for a value. A
// failed connect and a failed reading both come out as nullopt.
Numbers readHiTechnic(const Ostrel::SensorKind& vKind,
                      const std::shared_ptr<Comm::SerialCommunication>& vLink, int vPort) {
    using Model = Ostrel::HiTechnicModel;
    switch (vKind.hiTechnic) {
    case Model::Compass: {
        Ostrel::HiTechnicCompass lCompass(vLink, vPort);
        // A heading of 0 is a real direction, so failure is marked by -1 and tested with < 0, not
        // by truth value.
        const int lHeading = lCompass.connect() ? lCompass.getHeading() : -1;
        return lHeading < 0 ? Numbers() : Numbers(std::vector<int>{lHeading});
    }
    case Model::Accelerometer: {
        Ostrel::HiTechnicAccelerometer lAccelerometer(vLink, vPort);
        const auto lAcceleration =
            lAccelerometer.connect() ? lAccelerometer.getAcceleration() : std::nullopt;
        return lAcceleration
                   ? Numbers(std::vector<int>{lAcceleration->x, lAcceleration->y, lAcceleration->z})
                   : Numbers();
    }
    case Model::IrSeekerAc:
    case Model::IrSeekerDc: {
        // One class serves both seeker models; the kind decides whether the Dc or the Ac signal is
        // asked for.
        Ostrel::HiTechnicIrSeeker lSeeker(vLink, vPort);
        const auto lSignal = lSeeker.connect()
                                 ? lSeeker.getSignal(vKind.hiTechnic == Model::IrSeekerDc
                                                         ? Ostrel::HiTechnicIrSeeker::Light::Dc
                                                         : Ostrel::HiTechnicIrSeeker::Light::Ac)
                                 : std::nullopt;
        if (!lSignal) {
            return std::nullopt;
        }
        // The direction goes first and the strengths after it; this order is part of the output
        // that gets compared.
        std::vector<int> lNumbers{lSignal->direction};
        lNumbers.insert(lNumbers.end(), lSignal->strengths.begin(), lSignal->strengths.end());
        return lNumbers;
    }
    case Model::Color: {
        Ostrel::HiTechnicColor lColor(vLink, vPort);
        const auto lSample = lColor.connect() ? lColor.getColor() : std::nullopt;
        // The colour number leads, then red, green, blue and white.
        return lSample ? Numbers({lSample->colorNumber, lSample->red, lSample->green, lSample->blue,
                                  lSample->white})
                       : Numbers();
    }
    case Model::None: break;
    }
    return std::nullopt;
}

// Picks one of three ways to read. A kind with a make function is handled first, so it never
// reaches the type test; of the others, those without a sensor type go to readHiTechnic, and the
// rest are attached to the brick as a plain Sensor.
Numbers readSensor(Ostrel::Block& vBrick, const Ostrel::SensorKind& vKind, int vPort) {
    const auto lLink = vBrick.getCommunication();
    if (vKind.make != nullptr) {
        Ostrel::SensorValues lValues;
        const auto lSensor = vKind.make(lLink, vPort);
        if (!lSensor->read(lValues)) {
            return std::nullopt;
        }
        // Takes just the first count entries, the part of the array that belongs to this reading.
        return std::vector<int>(lValues.value.begin(), lValues.value.begin() + lValues.count);
    }
    if (vKind.sensorType == Ostrel::SensorType::kNone) {
        return readHiTechnic(vKind, lLink, vPort);
    }
    auto lSensor = std::make_shared<Ostrel::Sensor>();
    lSensor->setSensorType(vKind.sensorType);
    // The same port may be named twice on one command line, so whatever an earlier item attached
    // there is removed first.
    vBrick.remSensor(vPort);
    vBrick.setSensor(lSensor, vPort);
    // The sensor was built without a link or a port, so the sonar is switched on after setSensor
    // has attached it.
    if (vKind.sensorType == Ostrel::SensorType::kUltrasonic) {
        lSensor->enableSonar();
    }
    const Ostrel::SensorReading lReading = lSensor->readValid();
    // An invalid reading becomes "none" rather than a number that looks measured.
    return lReading.isValid() ? Numbers(std::vector<int>{lReading.value}) : Numbers();
}

// Uses a Motor of its own, which needs both the link and the port before it can ask for its state.
// It just queries, so the output is left as it was.
Numbers readMotor(Ostrel::Block& vBrick, int vPort) {
    Ostrel::Motor lMotor;
    lMotor.setCommunication(vBrick.getCommunication());
    lMotor.setPort(vPort);
    const auto lState = lMotor.getOutputState();
    if (!lState) {
        return std::nullopt;
    }
    // The order here is the order printed. The cast is explicit because a braced list allows no
    // narrowing to int.
    return std::vector<int>{lState->power,        lState->mode,
                            lState->regulation,   lState->turnRatio,
                            lState->runState,     static_cast<int>(lState->tachoLimit),
                            lState->tachoCount,   lState->blockTachoCount,
                            lState->rotationCount};
}

} // namespace

// Returns 1 when the brick cannot be reached and 2 for bad arguments. An item that cannot be read
// prints "none" and the run still ends with 0.
int main(int vCount, char** vArguments) {
    Ostrel::Block lBrick;
    if (!lBrick.connect()) {
        // Errors go to cerr, which keeps standard output to the item lines.
        std::cerr << lBrick.getCommunication()->lastOutcome().message << "\n";
        return 1;
    }
    for (int lIndex = 1; lIndex < vCount; ++lIndex) {
        const std::string lItem = vArguments[lIndex];
        Numbers lNumbers;
        // A single letter A to C is a motor, and 'B' - 'A' gives port 1. Anything else has to be a
        // sensor port followed by its kind.
        if (lItem.size() == 1 && lItem[0] >= 'A' && lItem[0] <= 'C') {
            lNumbers = readMotor(lBrick, lItem[0] - 'A');
        } else {
            const int lPort = Ostrel::sensorPortIndex(lItem);
            // A sensor uses two arguments, so the index moves on here as well as in the loop. With
            // a port as the last argument the kind stays null and nothing past the end is read;
            // the usage text follows.
            const Ostrel::SensorKind* lKind =
                lIndex + 1 < vCount ? Ostrel::findSensorKind(vArguments[++lIndex]) : nullptr;
            if (lPort < 0 || lKind == nullptr) {
                std::cerr << "usage: read_with_library PORT KIND ... [A|B|C] ...\n";
                return 2;
            }
            lNumbers = readSensor(lBrick, *lKind, lPort);
        }
        std::cout << lItem;
        if (!lNumbers) {
            std::cout << " none";
        }
        // A missing reading turns into an empty list, so nothing is added after " none".
        for (const int lNumber : lNumbers.value_or(std::vector<int>{})) {
            std::cout << " " << lNumber;
        }
        std::cout << "\n";
    }
    return 0;
}
