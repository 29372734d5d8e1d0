/*
 * Opens one sensor on a brick and turns its readings into a Sample holding text, JSON, CSV columns
 * and a bar value. attach() looks up the kind and creates either a KindSensor or a HiTechnic
 * object; take() then branches on the same kind to read it, so attach() or open() must have
 * succeeded first. When something fails, the last exchange with the brick is considered before the
 * sensor itself is named as the cause.
 */
#include "support/hitechnic_reading.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"

namespace Cli {
namespace {

// The top of the compass bar is 359, since a heading of 360 degrees is 0 again.
constexpr int kFullCircle = 359;
constexpr int kDirections = 9;
constexpr int kColorNumbers = 17;
// A bar over the A/D span, which most single readings of the other kinds lie within.
constexpr int kKindFullScale = 1023;

} // namespace

int HiTechnicReader::open(const SensorOptions& vOptions, const CommandContext& vContext) {
    // Returned as it stands when there is no block, so connectBrick() has to put its failure code
    // here.
    int lExitCode = kExitOk;
    std::shared_ptr<Ostrel::Block> lConnected = connectBrick(vContext, lExitCode);
    if (!lConnected) {
        return lExitCode;
    }
    return attach(lConnected, vOptions, vContext);
}

int HiTechnicReader::attach(const std::shared_ptr<Ostrel::Block>& vBlock,
                            const SensorOptions& vOptions, const CommandContext& vContext) {
    using Model = Ostrel::HiTechnicModel;
    const auto lPortNumber = sensorPortNumber(vOptions.port);
    lKind = sensorKindNamed(vOptions.type);
    // A kind with neither a HiTechnic model nor a make function has nothing here to read it, so it
    // is refused like an unknown name. This happens before lBlock and lPort are set, so take()
    // must not follow a refusal.
    if (!lPortNumber || lKind == nullptr || (lKind->hiTechnic == Model::None && !lKind->make)) {
        reportError(vContext, "a sensor needs a port 1-4 and a known sensor type");
        return kExitUsage;
    }
    lPort = *lPortNumber;
    lBlock = vBlock;
    const auto lCommunication = lBlock->getCommunication();
    // A make function takes precedence over the hiTechnic field: the switch below is then not
    // reached, and lSensor is not created.
    if (lKind->make != nullptr) {
        lKindSensor = lKind->make(lCommunication, lPort);
        return connected(lKindSensor->connect(), lKindSensor->problem(), vContext);
    }
    switch (lKind->hiTechnic) {
    case Model::Compass:
        lSensor = std::make_unique<Ostrel::HiTechnicCompass>(lCommunication, lPort);
        break;
    case Model::Accelerometer:
        lSensor = std::make_unique<Ostrel::HiTechnicAccelerometer>(lCommunication, lPort);
        break;
    case Model::Color:
        lSensor = std::make_unique<Ostrel::HiTechnicColor>(lCommunication, lPort);
        break;
    // Both infrared models share one class, because take() chooses the kind of light at each
    // reading. None does not get this far: without a make function it was refused above, and with
    // one the method has already returned.
    case Model::IrSeekerAc:
    case Model::IrSeekerDc:
    case Model::None:
        lSensor = std::make_unique<Ostrel::HiTechnicIrSeeker>(lCommunication, lPort);
        break;
    }
    return connected(lSensor->connect(), lSensor->problem(), vContext);
}

int HiTechnicReader::connected(bool vConnected, const std::string& vProblem,
                               const CommandContext& vContext) {
    if (vConnected) {
        return kExitOk;
    }
    const auto& lOutcome = lBlock->getCommunication()->lastOutcome();
    // A failed exchange is reported as such, since the sensor's own explanation would hide the
    // real cause. The BrickStatus outcome is the exception: like a good exchange, it leads to the
    // sensor's problem text.
    if (!lOutcome.ok() && lOutcome.code != Comm::OutcomeCode::BrickStatus) {
        return checkLastExchange(*lBlock, vContext);
    }
    reportError(vContext, vProblem);
    return kExitFailed;
}

// Reports nothing itself on failure; false makes take() find the cause and write the message.
bool HiTechnicReader::takeKind(Sample& vSample) {
    Ostrel::SensorValues lValues;
    if (!lKindSensor->read(lValues)) {
        return false;
    }
    for (std::size_t lIndex = 0; lIndex < lValues.count; ++lIndex) {
        const std::string lField(Ostrel::sensorKindField(*lKind, lIndex));
        vSample.json.addNumber(lField.c_str(), lValues.value[lIndex]);
        // Builds a list such as "x 3, y 5", with the separator before every field but the first.
        vSample.text +=
            (lIndex == 0 ? "" : ", ") + lField + " " + std::to_string(lValues.value[lIndex]);
        vSample.columns.push_back(lValues.value[lIndex]);
    }
    // The first number drives the bar; a reading without numbers shows 0.
    vSample.value = lValues.count > 0 ? lValues.value[0] : 0;
    vSample.fullScale = kKindFullScale;
    return true;
}

// The order must match the order in which take() fills Sample::columns, or the CSV headings would
// stand over the wrong numbers. The infrared seeker has six columns, its direction and five
// strengths, whereas the JSON keeps the strengths together in one list.
std::vector<std::string> hiTechnicColumnFields(Ostrel::HiTechnicModel vModel) {
    using Model = Ostrel::HiTechnicModel;
    switch (vModel) {
    case Model::Accelerometer: return {"x", "y", "z"};
    case Model::Color: return {"color", "red", "green", "blue", "white"};
    case Model::IrSeekerAc:
    case Model::IrSeekerDc:
        return {"direction", "strength1", "strength2", "strength3", "strength4", "strength5"};
    case Model::Compass:
    case Model::None: break;
    }
    return {};
}

int HiTechnicReader::take(const CommandContext& vContext, Sample& vSample) {
    // Clears a Sample that the caller uses again, so that no columns or JSON members remain from
    // the reading before.
    vSample = Sample();
    // lPort counts from 0, while the user sees the printed number: index 2 is shown as port 3.
    vSample.json.addNumber("port", lPort + 1).addText("type", std::string(lKind->name));
    using Model = Ostrel::HiTechnicModel;
    bool lRead = false;
    // Has to come first, because lSensor is null for these kinds. The casts in the other branches
    // hold because attach() chose the class by the same lKind->hiTechnic.
    if (lKindSensor) {
        lRead = takeKind(vSample);
    } else if (lKind->hiTechnic == Model::Compass) {
        const int lHeading = static_cast<Ostrel::HiTechnicCompass&>(*lSensor).getHeading();
        // A negative heading means that the read failed. The sample is filled even so, but the
        // check at the end returns a failure code, and the caller must then ignore it.
        lRead = lHeading >= 0;
        vSample.value = lHeading;
        vSample.fullScale = kFullCircle;
        vSample.json.addNumber("heading", lHeading);
        vSample.text = std::to_string(lHeading) + " degrees";
    } else if (lKind->hiTechnic == Model::Accelerometer) {
        const auto lAcceleration =
            static_cast<Ostrel::HiTechnicAccelerometer&>(*lSensor).getAcceleration();
        lRead = lAcceleration.has_value();
        if (lRead) {
            // z is signed and a bar starts at 0, so it is moved up by 512: -512 lands on 0, 0 on
            // 512, and 1 g (200) on 712 of 1023.
            vSample.value = lAcceleration->z + 512;
            vSample.fullScale = 1023;
            vSample.columns = {lAcceleration->x, lAcceleration->y, lAcceleration->z};
            vSample.json.addNumber("x", lAcceleration->x)
                .addNumber("y", lAcceleration->y)
                .addNumber("z", lAcceleration->z);
            vSample.text = "x " + std::to_string(lAcceleration->x) + " y " +
                           std::to_string(lAcceleration->y) + " z " +
                           std::to_string(lAcceleration->z) + " (200 = 1 g)";
        }
    } else if (lKind->hiTechnic == Model::Color) {
        const auto lColor = static_cast<Ostrel::HiTechnicColor&>(*lSensor).getColor();
        lRead = lColor.has_value();
        if (lRead) {
            vSample.value = lColor->colorNumber;
            vSample.fullScale = kColorNumbers;
            vSample.columns = {lColor->colorNumber, lColor->red, lColor->green, lColor->blue,
                               lColor->white};
            vSample.json.addNumber("color", lColor->colorNumber)
                .addNumber("red", lColor->red)
                .addNumber("green", lColor->green)
                .addNumber("blue", lColor->blue)
                .addNumber("white", lColor->white);
            vSample.text = "color " + std::to_string(lColor->colorNumber) + " (red " +
                           std::to_string(lColor->red) + ", green " +
                           std::to_string(lColor->green) + ", blue " +
                           std::to_string(lColor->blue) + ", white " +
                           std::to_string(lColor->white) + ")";
        }
    } else {
        const auto lSignal = static_cast<Ostrel::HiTechnicIrSeeker&>(*lSensor).getSignal(
            lKind->hiTechnic == Model::IrSeekerAc ? Ostrel::HiTechnicIrSeeker::Light::Ac
                                                  : Ostrel::HiTechnicIrSeeker::Light::Dc);
        lRead = lSignal.has_value();
        if (lRead) {
            vSample.value = lSignal->direction;
            vSample.fullScale = kDirections;
            // addNumbers() takes long long while the columns are int, hence a separate copy of the
            // strengths for the JSON.
            std::vector<long long> lStrengths(lSignal->strengths.begin(), lSignal->strengths.end());
            vSample.columns = {lSignal->direction};
            vSample.columns.insert(vSample.columns.end(), lSignal->strengths.begin(),
                                   lSignal->strengths.end());
            vSample.json.addNumber("direction", lSignal->direction)
                .addNumbers("strengths", lStrengths);
            // Direction 0 is a valid reading that found no source, so it gets its own text and
            // still returns kExitOk.
            vSample.text = lSignal->direction == 0
                               ? std::string("no infrared source")
                               : "direction " + std::to_string(lSignal->direction) + " of 9";
        }
    }
    if (!lRead) {
        // A zero here means that the exchange itself went well, which leaves the sensor as the one
        // that gave nothing.
        if (const int lFailure = checkLastExchange(*lBlock, vContext)) {
            return lFailure;
        }
        reportError(vContext,
                    "the sensor on port " + std::to_string(lPort + 1) + " gave no reading");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace Cli
