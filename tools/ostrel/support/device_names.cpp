/*
 * Turns the port and sensor names typed on a command line into zero-based port numbers and sensor
 * kinds, and back into text for messages. The lookups answer an unknown name with nullopt or
 * nullptr. The validators call these same lookups, so a name that passes parsing also resolves
 * when a command looks it up later.
 */
#include "support/device_names.h"

#include "support/suggestion.h"

namespace Cli {
namespace {

std::vector<std::string> sensorKindNames() {
    std::vector<std::string> lNames;
    for (const auto& lKind : Ostrel::sensorKinds()) {
        lNames.emplace_back(lKind.name);
    }
    return lNames;
}

} // namespace

std::optional<int> motorPortNumber(const std::string& vLetter) {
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

// Does no range check, so the caller must pass 0 to 2: 2 gives "C", but 3 would give "D", which
// motorPortNumber() refuses.
std::string motorPortLetter(int vPort) { return std::string(1, static_cast<char>('A' + vPort)); }

std::optional<int> sensorPortNumber(const std::string& vName) {
    const int lPort = Ostrel::sensorPortIndex(vName);
    // Port 0 is a real port, the one printed as 1, so the test is for a negative index and not for
    // zero.
    return lPort < 0 ? std::nullopt : std::optional<int>(lPort);
}

const Ostrel::SensorKind* sensorKindNamed(const std::string& vName) {
    return Ostrel::findSensorKind(vName);
}

std::string sensorKindChoices() {
    const std::vector<std::string> lNames = sensorKindNames();
    std::string lList;
    for (std::size_t lIndex = 0; lIndex < lNames.size(); ++lIndex) {
        // Three names a, b, c get the separators "", ", " and " or ", which gives "a, b or c"; two
        // names give "a or b".
        lList += lIndex == 0 ? "" : lIndex + 1 == lNames.size() ? " or " : ", ";
        lList += lNames[lIndex];
    }
    return lList;
}

CLI::Validator motorPortValidator() {
    return CLI::Validator(
        [](const std::string& vText) {
            // CLI11 takes an empty string as a pass and any other text as the error to show.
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
                       : "sensor port must be 1, 2, 3 or 4 (or S1 to S4), not '" + vText + "'";
        },
        "1|2|3|4", "sensor port");
}

CLI::Validator sensorTypeValidator() {
    return CLI::Validator(
        [](const std::string& vText) {
            return sensorKindNamed(vText) != nullptr
                       ? std::string()
                       : "unknown sensor type '" + vText + "' (known: " + sensorKindChoices() +
                             ")" + didYouMean(vText, sensorKindNames());
        },
        "TYPE", "sensor type");
}

} // namespace Cli
