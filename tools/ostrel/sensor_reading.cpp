#include "sensor_reading.h"

#include "link/bytes.h"
#include "link/opcodes.h"

#include <array>
#include <chrono>
#include <thread>

namespace Cli {
namespace {

// Offset of the valid flag in the GETINPUTVALUES reply buffer (the reply less its 0x02).
constexpr std::size_t kValid = 3;
// The brick clears the valid flag when the input type changes and sets it again after 20 ms,
// 300 ms for sound and 400 ms for color types.
constexpr std::chrono::milliseconds kValidWait{1000};
// With a limit of 1000 ms this allows at most about 100 polls, fewer by the time the exchanges
// take.
constexpr std::chrono::milliseconds kValidPoll{10};
// The ultrasonic value that describeReading() shows as "no echo"; it is also the top of that
// type's scale in fullScale().
constexpr int kNoEcho = 255;

// The range test relies on the color type codes being consecutive, from kColorFull to kColorNone.
bool isColorType(int vType) {
    return vType >= Ostrel::SensorType::kColorFull && vType <= Ostrel::SensorType::kColorNone;
}

// Reads before the valid flag is back give the previous type's value, or zero.
bool waitUntilValid(Comm::SerialCommunication& vCommunication, int vPort, bool& vValid) {
    const std::uint8_t lBody[] = {Ostrel::Op::kGetInputValues, Ostrel::Bytes::low8(vPort)};
    const auto lDeadline = std::chrono::steady_clock::now() + kValidWait;
    for (;;) {
        std::array<std::uint8_t, Ostrel::Op::kGetInputValuesReply> lReply{};
        vCommunication.sendDirectCommand(1, lBody, sizeof lBody, lReply.data(), lReply.size());
        if (!vCommunication.lastOutcome().ok()) {
            return false;
        }
        vValid = lReply[kValid] != 0;
        if (vValid || std::chrono::steady_clock::now() >= lDeadline) {
            return true;
        }
        std::this_thread::sleep_for(kValidPoll);
    }
}

} // namespace

std::shared_ptr<Ostrel::Sensor> attachSensor(Ostrel::Block& vBlock, int vPort, int vType,
                                             const CommandContext& vContext, int& vExitCode) {
    auto lSensor = std::make_shared<Ostrel::Sensor>();
    lSensor->setSensorType(vType);
    vBlock.setSensor(lSensor, vPort);
    if ((vExitCode = checkLastExchange(vBlock, vContext)) != kExitOk) {
        return nullptr;
    }
    bool lValid = false;
    if (!waitUntilValid(*vBlock.getCommunication(), vPort, lValid)) {
        vExitCode = checkLastExchange(vBlock, vContext);
        return nullptr;
    }
    if (!lValid) {
        reportError(vContext, "the brick has no valid reading on port " +
                                  std::to_string(vPort + 1) +
                                  (isColorType(vType) ? "; is a color sensor plugged in?" : ""));
        vExitCode = kExitFailed;
        return nullptr;
    }
    if (vType == Ostrel::SensorType::kUltrasonic) {
        lSensor->enableSonar();
        if ((vExitCode = checkLastExchange(vBlock, vContext)) != kExitOk) {
            return nullptr;
        }
    }
    return lSensor;
}

bool takeReading(Ostrel::Sensor& vSensor, const Ostrel::Block& vBlock, int vPort,
                 const CommandContext& vContext, int& vValue, int& vExitCode) {
    vValue = vSensor.getValue();
    // The ultrasonic poll meets "transaction pending" answers on its way; only a failed link
    // or no reading at all tells that the reading failed.
    const auto& lOutcome = vBlock.getCommunication()->lastOutcome();
    if (!lOutcome.ok() && (lOutcome.code != Comm::OutcomeCode::BrickStatus || vValue >= 0)) {
        vExitCode = checkLastExchange(vBlock, vContext);
        return false;
    }
    if (vValue < 0) {
        reportError(vContext, "the sensor on port " + std::to_string(vPort + 1) +
                                  " gave no reading; is it plugged in?");
        vExitCode = kExitFailed;
        return false;
    }
    return true;
}

std::string describeReading(int vType, int vValue) {
    // Indexed by the reading itself: 5 gives "5 (red)". The range is checked before the lookup, so
    // 9 gives "9 (unknown)". The single-color types do not come here but fall to the percentage.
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

// The color maximum of 6 is the last index of kColorNames in describeReading(), so the two have to
// change together.
int fullScale(int vType) {
    switch (vType) {
    case Ostrel::SensorType::kTouch: return 1;
    case Ostrel::SensorType::kUltrasonic: return kNoEcho;
    case Ostrel::SensorType::kColorFull: return 6;
    default: return 100;
    }
}

} // namespace Cli
