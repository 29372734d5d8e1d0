/*
 * Translates command-line text for ports and sensor types into zero-based port numbers and sensor
 * codes, and back. Two constant tables drive the sensor side: one pairs names with codes, the
 * other holds HiTechnic names that have no code here. The lookups report a mismatch as nullopt,
 * false or an empty string, and the validators turn such a mismatch into an error message.
 */
#include "device_names.h"

#include "suggestion.h"

#include <ostrel/sensor.h>

#include <array>

namespace Cli {
namespace {

struct SensorTypeEntry {
    const char* name;
    int code;
};

// Names must stay lower case, because sensorTypeCode lowers the user's text before comparing. The
// array size must match the entries: too large a count would leave an entry with a null name,
// which the list builders cannot take.
constexpr std::array<SensorTypeEntry, 11> kSensorTypes{{
    {"touch", Ostrel::SensorType::kTouch},
    {"light", Ostrel::SensorType::kLightActive},
    {"light-off", Ostrel::SensorType::kLightInactive},
    {"sound", Ostrel::SensorType::kSoundDb},
    {"sound-a", Ostrel::SensorType::kSoundDba},
    {"ultrasonic", Ostrel::SensorType::kUltrasonic},
    {"color", Ostrel::SensorType::kColorFull},
    {"color-red", Ostrel::SensorType::kColorRed},
    {"color-green", Ostrel::SensorType::kColorGreen},
    {"color-blue", Ostrel::SensorType::kColorBlue},
    {"color-off", Ostrel::SensorType::kColorNone},
}};

constexpr std::array<const char*, 5> kHiTechnicKinds{"compass", "accel", "irseeker", "irseeker-dc",
                                                     "color-hitechnic"};

std::string sensorTypeList() {
    std::string lList;
    for (const auto& lEntry : kSensorTypes) {
        lList += (lList.empty() ? "" : ", ");
        lList += lEntry.name;
    }
    // The coded names have already filled the list, so every name here takes a leading comma.
    for (const char* lKind : kHiTechnicKinds) {
        lList += ", ";
        lList += lKind;
    }
    return lList;
}

std::vector<std::string> sensorTypeNames() {
    std::vector<std::string> lNames;
    for (const auto& lEntry : kSensorTypes) {
        lNames.emplace_back(lEntry.name);
    }
    return lNames;
}

} // namespace

std::optional<int> motorPortNumber(const std::string& vLetter) {
    // Refuses empty text and longer text such as "AB" before the first character is read.
    if (vLetter.size() != 1) {
        return std::nullopt;
    }
    const char lLetter = vLetter[0];
    if (lLetter >= 'A' && lLetter <= 'C') {
        return lLetter - 'A';
    }
    if (lLetter >= 'a' && lLetter <= 'c') {
        return lLetter - 'a';
    }
    return std::nullopt;
}

// Inverse of motorPortNumber, so 1 gives "B". The port is not range-checked; callers must pass 0
// to 2.
std::string motorPortLetter(int vPort) { return std::string(1, static_cast<char>('A' + vPort)); }

std::optional<int> sensorPortNumber(const std::string& vDigit) {
    if (vDigit.size() != 1 || vDigit[0] < '1' || vDigit[0] > '4') {
        return std::nullopt;
    }
    // The digit test above keeps the result within 0 to 3: "4" gives 3.
    return vDigit[0] - '1';
}

// HiTechnic names give nullopt here, so callers have to ask isHiTechnicKind as well.
std::optional<int> sensorTypeCode(const std::string& vName) {
    for (const auto& lEntry : kSensorTypes) {
        if (lowerCase(vName) == lEntry.name) {
            return lEntry.code;
        }
    }
    return std::nullopt;
}

bool isHiTechnicKind(const std::string& vName) {
    for (const char* lKind : kHiTechnicKinds) {
        if (vName == lKind) {
            return true;
        }
    }
    return false;
}

std::string sensorTypeName(int vCode) {
    for (const auto& lEntry : kSensorTypes) {
        if (vCode == lEntry.code) {
            return lEntry.name;
        }
    }
    return {};
}

CLI::Validator motorPortValidator() {
    return CLI::Validator(
        [](const std::string& vText) {
            // CLI11 takes an empty string as acceptance and other text as the error. The test asks
            // whether a number is present, not whether it is nonzero, so "A", which is port 0,
            // passes.
            return motorPortNumber(vText) ? std::string()
                                          : "motor port must be A, B or C, not '" + vText + "'";
        },
        "A|B|C", "motor port");
}

CLI::Validator sensorPortValidator() {
    return CLI::Validator(
        [](const std::string& vText) {
            return sensorPortNumber(vText)
                       ? std::string()
                       : "sensor port must be 1, 2, 3 or 4, not '" + vText + "'";
        },
        "1|2|3|4", "sensor port");
}

CLI::Validator sensorTypeValidator() {
    return CLI::Validator(
        [](const std::string& vText) {
            return sensorTypeCode(vText) || isHiTechnicKind(vText)
                       ? std::string()
                       : "unknown sensor type '" + vText + "' (known: " + sensorTypeList() + ")" +
                             didYouMean(vText, sensorTypeNames());
        },
        "TYPE", "sensor type");
}

} // namespace Cli
