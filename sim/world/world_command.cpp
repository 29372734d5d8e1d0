/*
 * Turns one typed line into one change of the simulated brick and answers with an empty string on
 * success or with the complaint to show. applyWorldCommand splits the line, wraps the words in a
 * Words reader and hands it to apply, which offers the line to the catalogue sensor on the named
 * port and then tests the verbs in turn. The argument readers do not stop at a bad word: they note
 * the first complaint in Words and return a value all the same. A handler must therefore look at
 * the error before it touches the brick, through applyIfParsed or by testing error() itself.
 * Nothing is kept here between lines; lasting state lives in the brick.
 */
#include <ostrel/sim/world_command.h>

#include "line_words.h"
#include "world/sensor_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

namespace Sim {
namespace {

// `stall` sets this load and `free` sets 0; `load` takes whole percents from 0 up to this same
// value.
constexpr int kBlocked = 100; // percent load

// The order is part of the meaning: color() hands the brick the index plus 1, so black is 1 and
// white is 6, and 0 is left to mean that no name matched.
const char* const kColorNames[] = {"black", "blue", "green", "yellow", "red", "white"};

// Pairs a word that `plug` takes with its device. Words are compared exactly, so capitals do not
// match.
struct DeviceName {
    const char* word;
    Device device;
};
// plug() searches this table before the catalogue's model names, so a word here wins over a model
// of the same name. The refusal in plug() spells these words out by hand; a new row needs a change
// there too.
constexpr DeviceName kDeviceNames[] = {{"touch", Device::Touch},
                                       {"light", Device::Light},
                                       {"sound", Device::Sound},
                                       {"color", Device::Color},
                                       {"ultrasonic", Device::Ultrasonic},
                                       {"compass", Device::Compass},
                                       {"accel", Device::Accelerometer},
                                       {"irseeker", Device::IrSeeker},
                                       {"color-hitechnic", Device::HiTechnicColor}};

// Reads a whole number by way of a double, both bounds included. A value such as 3.5 differs from
// its floor, 3, and is refused. On failure vValue keeps what the caller put in it, which the
// readers below rely on.
bool parseWhole(const std::string& vText, long long vLow, long long vHigh, long long& vValue) {
    double lNumber = 0;
    if (!parseNumber(vText, lNumber) || lNumber != std::floor(lNumber) || lNumber < vLow ||
        lNumber > vHigh) {
        return false;
    }
    // The range test has to come first: converting a double that does not fit into a long long is
    // undefined.
    vValue = static_cast<long long>(lNumber);
    return true;
}

// Reads the command's words one after another and keeps the first complaint.
class Words {
public:
    // The list must hold at least the verb. expect() and count() subtract 1 from an unsigned size,
    // which would wrap round to a huge number for an empty list; applyWorldCommand returns before
    // this for a line without words.
    explicit Words(std::vector<std::string> vWords) : lWords(std::move(vWords)) {}

    // Checks the number of arguments, verb not counted, both bounds included. Called after `&&` in
    // apply(), it runs only once the verb has matched, so a usage complaint belongs to that verb.
    bool expect(std::size_t vLow, std::size_t vHigh, const char* vUsage) {
        if (lWords.size() - 1 < vLow || lWords.size() - 1 > vHigh) {
            return fail(std::string("usage: ") + vUsage);
        }
        return true;
    }
    // As the verb has index 0, this is also the index of the last argument.
    std::size_t count() const { return lWords.size() - 1; }
    // There is no bounds check here or in the readers below, so expect() or count() must have
    // shown that the index exists.
    const std::string& word(std::size_t vIndex) const { return lWords[vIndex]; }

    // Gives the port counted from 0: "S3" loses its letter, parses as 3 and returns 2. After a bad
    // word lPort is still 0 and the result is -1, which must not reach the brick.
    int inputPort(std::size_t vIndex) {
        // 1 to 4, or S1 to S4 as the tool and the Python package take them.
        const std::string& lText = lWords[vIndex];
        const bool lPrinted = lText.size() == 2 && (lText[0] == 'S' || lText[0] == 's');
        long long lPort = 0;
        if (!parseWhole(lPrinted ? lText.substr(1) : lText, 1, 4, lPort)) {
            fail("input port '" + lWords[vIndex] + "' is not 1 to 4");
        }
        return static_cast<int>(lPort) - 1;
    }
    // Gives the motor counted from 0 and takes either case: "b" becomes 'B' - 'A', which is 1. A
    // failure returns 0, the same as motor A, so only error() tells the two apart.
    int outputPort(std::size_t vIndex) {
        const std::string& lText = lWords[vIndex];
        // The cast is needed because toupper is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        if (lText.size() == 1 && std::toupper(static_cast<unsigned char>(lText[0])) >= 'A' &&
            std::toupper(static_cast<unsigned char>(lText[0])) <= 'C') {
            return std::toupper(static_cast<unsigned char>(lText[0])) - 'A';
        }
        fail("output port '" + lText + "' is not A, B or C");
        return 0;
    }
    // Returns 0 after a complaint, even where 0 lies outside the allowed range, as it does for a
    // queue from 10 to 19.
    long long whole(std::size_t vIndex, long long vLow, long long vHigh, const char* vWhat) {
        long long lValue = 0;
        if (!parseWhole(lWords[vIndex], vLow, vHigh, lValue)) {
            fail(std::string(vWhat) + " '" + lWords[vIndex] + "' is not a whole number from " +
                 std::to_string(vLow) + " to " + std::to_string(vHigh));
        }
        return lValue;
    }
    // Unlike whole(), this returns an out-of-range value just as it was read, so the result is not
    // to be used until error() has been looked at.
    double number(std::size_t vIndex, double vLow, double vHigh, const char* vWhat) {
        double lValue = 0;
        if (!parseNumber(lWords[vIndex], lValue) || lValue < vLow || lValue > vHigh) {
            // A stream prints the bounds in short form, 2.555 for example, where std::to_string
            // would always write six decimals.
            std::ostringstream lText;
            lText << vWhat << " '" << lWords[vIndex] << "' is not a number from " << vLow << " to "
                  << vHigh;
            fail(lText.str());
        }
        return lValue;
    }
    // Later complaints are dropped, so the user sees the leftmost problem when words are read from
    // left to right. The constant false lets expect() return the call directly.
    bool fail(std::string vWhy) {
        if (lError.empty()) {
            lError = std::move(vWhy);
        }
        return false;
    }
    const std::string& error() const { return lError; }

private:
    // The verb is at index 0 and the arguments start at 1.
    std::vector<std::string> lWords;
    // Empty for as long as every word read so far was accepted; it is not cleared again.
    std::string lError;
};

// Carries out `vChange` when every word of the command parsed; otherwise says why not.
template <typename Change> std::string applyIfParsed(const Words& vWords, Change vChange) {
    if (!vWords.error().empty()) {
        return vWords.error();
    }
    // The change runs inside this call, so the lambdas may capture their caller's locals by
    // reference.
    vChange();
    return "";
}

// `world NAME` loads a built-in world (never a file: a line may come from a web page);
// `world off|pause|resume|reset` act on the one loaded.
std::string world(VirtualBrick& vBrick, Words& vWords) {
    if (!vWords.expect(1, 1, "world NAME|off|pause|resume|reset")) {
        return vWords.error();
    }
    // The fixed words are tested before the built-in names, so a built-in world called `off` or
    // `reset` could not be loaded by this command.
    const std::string& lWhat = vWords.word(1);
    if (lWhat == "off") {
        vBrick.clearWorld();
        return "";
    }
    if (lWhat == "pause" || lWhat == "resume") {
        // One call serves both words: true lifts the robot for `pause`, false puts it back for
        // `resume`.
        return vBrick.liftRobot(lWhat == "pause") ? "" : "there is no world (world NAME)";
    }
    if (lWhat == "reset") {
        return vBrick.resetWorld() ? "" : "there is no world (world NAME)";
    }
    // The names are gathered while searching, so that a refusal can list them without a second
    // pass.
    std::string lNames;
    for (const std::string& lName : builtInWorlds()) {
        if (lName == lWhat) {
            // loadWorld already answers with text in this function's own form, so its result is
            // passed on unchanged.
            return vBrick.loadWorld(lName);
        }
        lNames += (lNames.empty() ? "" : ", ") + lName;
    }
    return "unknown world '" + lWhat + "' (" + lNames + ", or off, pause, resume, reset)";
}

// Reads the port first but does not check it until the device is found. With both words wrong, the
// complaint about the port is the one kept, because fail() does not replace it.
std::string plug(VirtualBrick& vBrick, Words& vWords) {
    if (!vWords.expect(2, 2, "plug PORT DEVICE")) {
        return vWords.error();
    }
    const int lPort = vWords.inputPort(1);
    for (const DeviceName& lName : kDeviceNames) {
        if (vWords.word(2) == lName.word) {
            return applyIfParsed(vWords, [&] { vBrick.plug(lPort, lName.device); });
        }
    }
    // Each model is added with a comma in front, since the list is appended to the fixed device
    // words in the message.
    std::string lModels;
    for (const std::string& lModel : VirtualBrick::sensorModels()) {
        if (vWords.word(2) == lModel) {
            return applyIfParsed(vWords, [&] { vBrick.plug(lPort, lModel); });
        }
        lModels += ", " + lModel;
    }
    vWords.fail("unknown device '" + vWords.word(2) +
                "' (touch, light, sound, color, ultrasonic, compass, accel, irseeker, "
                "color-hitechnic" +
                lModels + ")");
    return vWords.error();
}

// Every verb a world line may start with: the brick's own, then what the catalogue's sensors
// sense (for a port where such a sensor is plugged).
std::string knownVerbs() {
    // Written by hand: a verb added to apply() has to be added here as well, or the answer to an
    // unknown command will not mention it.
    std::string lVerbs =
        "plug, unplug, press, release, light, sound, color, distance, approach, heading, "
        "acceleration, infrared, rgb, stall, free, load, battery, firmware, name, address, flash, "
        "sleep, file, program, post, button, world, place, step";
    // A vector rather than a set, to keep the order in which the catalogue yields the words; the
    // search below drops repeats.
    std::vector<std::string> lSensed;
    for (const std::string& lModel : sensorModelNames()) {
        // A model for which no sensor is made counts as one that senses nothing, which the empty
        // vector in the loop stands for.
        const auto lSensor = makeSensorModel(lModel);
        for (const Quantity& lQuantity :
             lSensor ? lSensor->quantities() : std::vector<Quantity>{}) {
            // The axes of one quantity (accel-x, accel-y, accel-z) are set in one line: accel.
            std::string lWord = lQuantity.word;
            // Cuts a last dash followed by exactly one character. "accel-x" has 7 characters and
            // its dash at 5, so 5 + 2 matches and "accel" is left; a longer ending stays whole.
            const auto lDash = lWord.rfind('-');
            if (lDash != std::string::npos && lWord.size() == lDash + 2) {
                lWord.resize(lDash);
            }
            if (std::find(lSensed.begin(), lSensed.end(), lWord) == lSensed.end()) {
                lSensed.push_back(lWord);
            }
        }
    }
    lVerbs += "; what a plugged catalogue sensor senses:";
    for (std::size_t lIndex = 0; lIndex < lSensed.size(); ++lIndex) {
        lVerbs += (lIndex == 0 ? " " : ", ") + lSensed[lIndex];
    }
    return lVerbs;
}

// `WORD PORT VALUE` for what the catalogue sensor on the port senses, or `WORD PORT X Y Z` for
// the three axes of what it senses; nullopt when the port has no such sensor, so that the
// brick's own lines apply.
std::optional<std::string> sensed(VirtualBrick& vBrick, Words& vWords) {
    // A verb alone names no port, so the line is left to the verbs in apply().
    if (vWords.count() < 1) {
        return std::nullopt;
    }
    // The port is tried in a reader of its own, with an empty word in the verb's place. Many
    // lines, such as `battery 7.4`, have no port there, and a complaint noted in vWords would
    // spoil them for the handlers that follow.
    Words lPortOnly({"", vWords.word(1)});
    const int lPort = lPortOnly.inputPort(1);
    if (!lPortOnly.error().empty()) {
        return std::nullopt;
    }
    const InputReading lInput = vBrick.input(lPort);
    for (const SensedQuantity& lQuantity : lInput.sensed) {
        // An exact word is looked for first, so it wins over the form with three axes.
        if (lQuantity.word != vWords.word(0)) {
            continue;
        }
        // From here on the word belongs to the plugged sensor: a wrong count is answered with its
        // usage and does not fall back to a brick verb of the same name.
        if (!vWords.expect(2, 2, (lQuantity.word + " PORT VALUE").c_str())) {
            return vWords.error();
        }
        // The limits come from the sensor's own description of the quantity, so they differ from
        // one sensor to another.
        const double lValue =
            vWords.number(2, lQuantity.low, lQuantity.high, lQuantity.word.c_str());
        return applyIfParsed(vWords, [&] { vBrick.setSensed(lPort, lQuantity.word, lValue); });
    }
    // `WORD PORT X Y Z` for a sensor that senses WORD-x, WORD-y and WORD-z.
    std::vector<const SensedQuantity*> lAxes;
    // The outer loop runs over the axes so that lAxes ends up in the order x, y, z, however the
    // sensor lists them. The pointers refer into lInput, which has to stay unchanged until the
    // values are set.
    for (const char* lAxis : {"-x", "-y", "-z"}) {
        for (const SensedQuantity& lQuantity : lInput.sensed) {
            if (lQuantity.word == vWords.word(0) + lAxis) {
                lAxes.push_back(&lQuantity);
            }
        }
    }
    // Without all three axes the line is not taken here and goes on to the brick's own verbs.
    if (lAxes.size() != 3) {
        return std::nullopt;
    }
    if (!vWords.expect(4, 4, (vWords.word(0) + " PORT X Y Z").c_str())) {
        return vWords.error();
    }
    // All three values are read before one is set, so a bad Z leaves X and Y on the brick as they
    // were.
    double lValues[3] = {};
    for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
        lValues[lAxis] = vWords.number(2 + lAxis, lAxes[lAxis]->low, lAxes[lAxis]->high,
                                       lAxes[lAxis]->word.c_str());
    }
    return applyIfParsed(vWords, [&] {
        for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
            vBrick.setSensed(lPort, lAxes[lAxis]->word, lValues[lAxis]);
        }
    });
}

// Sets the color and its intensity together. Port, name and percent are all read before the single
// check of the error, and the first of them that is wrong is reported.
std::string color(VirtualBrick& vBrick, Words& vWords) {
    if (!vWords.expect(2, 3, "color PORT black|blue|green|yellow|red|white [PERCENT]")) {
        return vWords.error();
    }
    const int lPort = vWords.inputPort(1);
    int lColor = 0;
    for (int lIndex = 0; lIndex < 6; ++lIndex) {
        if (vWords.word(2) == kColorNames[lIndex]) {
            // "green" is at index 2 and so gives 3.
            lColor = lIndex + 1;
        }
    }
    if (lColor == 0) {
        vWords.fail("unknown color '" + vWords.word(2) +
                    "' (black, blue, green, yellow, red or white)");
    }
    // Without a third argument the intensity is 50.
    const int lIntensity =
        vWords.count() == 3 ? static_cast<int>(vWords.whole(3, 0, 100, "intensity")) : 50;
    if (!vWords.error().empty()) {
        return vWords.error();
    }
    vBrick.setColor(lPort, lColor, lIntensity);
    return "";
}

// The number of arguments picks the form: two can only be PORT off, three give a motor and a rate.
std::string approach(VirtualBrick& vBrick, Words& vWords) {
    if (!vWords.expect(2, 3, "approach PORT MOTOR DEGREES-PER-CM, or approach PORT off")) {
        return vWords.error();
    }
    const int lPort = vWords.inputPort(1);
    if (vWords.count() == 2) {
        if (vWords.word(2) != "off") {
            vWords.fail("usage: approach PORT MOTOR DEGREES-PER-CM, or approach PORT off");
        }
        // Motor 0 and rate 0 are how `off` is told to the brick; the motor is a filler here.
        return applyIfParsed(vWords, [&] { vBrick.setApproach(lPort, 0, 0); });
    }
    const int lMotor = vWords.outputPort(2);
    // The lower bound of 0.01 keeps a typed rate apart from the 0 that means off.
    const double lRate = vWords.number(3, 0.01, 100000, "degrees per cm");
    if (!vWords.error().empty()) {
        return vWords.error();
    }
    vBrick.setApproach(lPort, lMotor, lRate);
    return "";
}

// The program's side of the brick: which program runs and what it posts.
std::string program(VirtualBrick& vBrick, Words& vWords) {
    if (!vWords.expect(1, 1, "program NAME.rxe, or program stop")) {
        return vWords.error();
    }
    // `stop` is tested first, so a program of exactly that name cannot be started from here.
    if (vWords.word(1) == "stop") {
        return vBrick.stopProgram() ? "" : "no program is running";
    }
    return vBrick.runProgram(vWords.word(1))
               ? ""
               : "there is no program '" + vWords.word(1) + "' in flash";
}

// Takes the bare name because apply() has already checked the count. It answers with its own
// message instead of noting one in Words.
std::string pressButton(VirtualBrick& vBrick, const std::string& vName) {
    constexpr struct {
        const char* name;
        Button button;
    } kButtons[] = {{"left", Button::Left},
                    {"right", Button::Right},
                    {"enter", Button::Enter},
                    {"exit", Button::Exit}};
    for (const auto& lEntry : kButtons) {
        if (vName == lEntry.name) {
            vBrick.press(lEntry.button);
            return "";
        }
    }
    return "unknown button '" + vName + "' (left, right, enter or exit)";
}

// Joins the words from the third on into one message with a single blank between them, so the
// spacing of the typed line is not kept.
std::string post(VirtualBrick& vBrick, Words& vWords) {
    if (vWords.count() < 2) {
        vWords.fail("usage: post QUEUE TEXT (queue 10-19)");
        return vWords.error();
    }
    const auto lQueue = static_cast<int>(vWords.whole(1, 10, 19, "queue"));
    std::string lText = vWords.word(2);
    // The bound is inclusive because count() leaves out the verb and so equals the last index.
    for (std::size_t lIndex = 3; lIndex <= vWords.count(); ++lIndex) {
        lText += " " + vWords.word(lIndex);
    }
    if (!vWords.error().empty()) {
        return vWords.error();
    }
    // Counts bytes, not characters: 58 pass and 59 are refused, and a character of several bytes
    // uses up several. The blanks put in between words count too.
    if (lText.size() > 58) {
        return "a message has at most 58 bytes";
    }
    return vBrick.postMessage(lQueue, lText) ? "" : "no program is running to post it";
}

// Puts a file of the given size into flash with zero bytes as its content.
std::string file(VirtualBrick& vBrick, Words& vWords) {
    if (!vWords.expect(2, 2, "file NAME BYTES")) {
        return vWords.error();
    }
    // The upper limit also bounds the memory taken below, so the error must be looked at before
    // the vector is built.
    const long long lSize = vWords.whole(2, 0, 262144, "file size");
    if (!vWords.error().empty()) {
        return vWords.error();
    }
    return vBrick.putFile(vWords.word(1),
                          std::vector<std::uint8_t>(static_cast<std::size_t>(lSize)))
               ? ""
               : "cannot put '" + vWords.word(1) +
                     "' into flash (a 15.3 name not taken yet, and room for it)";
}

// Works by fixed positions: six pairs and five colons make 17 characters, and pair n starts at 3 *
// n. In 00:16:53:0A:7E:51 pair 3 starts at 9, reads "0A" and becomes 10. After a failure vAddress
// may be partly filled and must not be used.
bool parseAddress(const std::string& vText, std::array<std::uint8_t, 6>& vAddress) {
    if (vText.size() != 17) {
        return false;
    }
    for (std::size_t lIndex = 0; lIndex < 6; ++lIndex) {
        const std::string lPair = vText.substr(lIndex * 3, 2);
        // Both characters are tested first because strtoul would also take a sign or a leading
        // blank.
        if (!std::isxdigit(static_cast<unsigned char>(lPair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(lPair[1])) ||
            (lIndex < 5 && vText[lIndex * 3 + 2] != ':')) {
            return false;
        }
        vAddress[lIndex] = static_cast<std::uint8_t>(std::strtoul(lPair.c_str(), nullptr, 16));
    }
    return true;
}

// Tries the plugged catalogue sensor first, so its meaning of a word such as `light` comes before
// the brick's own. Then each verb is tested with its argument count; a matching verb with a wrong
// count fails its test, falls through the remaining ones and is answered near the end from the
// noted usage.
std::string apply(VirtualBrick& vBrick, Words& vWords) {
    const std::string& lVerb = vWords.word(0);
    if (auto lSensed = sensed(vBrick, vWords)) {
        return *lSensed;
    }
    if (lVerb == "plug") {
        return plug(vBrick, vWords);
    }
    if (lVerb == "color") {
        return color(vBrick, vWords);
    }
    if (lVerb == "approach") {
        return approach(vBrick, vWords);
    }
    if (lVerb == "unplug" && vWords.expect(1, 1, "unplug PORT")) {
        const int lPort = vWords.inputPort(1);
        // Unplugging is plugging in Device::None.
        return applyIfParsed(vWords, [&] { vBrick.plug(lPort, Device::None); });
    }
    if ((lVerb == "press" || lVerb == "release") &&
        vWords.expect(1, 1, "press PORT, or release PORT")) {
        const int lPort = vWords.inputPort(1);
        return applyIfParsed(vWords, [&] { vBrick.setPressed(lPort, lVerb == "press"); });
    }
    if (lVerb == "light" && vWords.expect(2, 3, "light PORT PERCENT [AMBIENT-PERCENT]")) {
        const int lPort = vWords.inputPort(1);
        const auto lReflected = static_cast<int>(vWords.whole(2, 0, 100, "light level"));
        // The ambient level is 10 when it is left out.
        const auto lAmbient =
            vWords.count() == 3 ? static_cast<int>(vWords.whole(3, 0, 100, "ambient level")) : 10;
        return applyIfParsed(vWords, [&] { vBrick.setLight(lPort, lReflected, lAmbient); });
    }
    if (lVerb == "sound" && vWords.expect(2, 2, "sound PORT PERCENT")) {
        const int lPort = vWords.inputPort(1);
        const auto lLevel = static_cast<int>(vWords.whole(2, 0, 100, "sound level"));
        return applyIfParsed(vWords, [&] { vBrick.setSound(lPort, lLevel); });
    }
    if (lVerb == "distance" && vWords.expect(2, 2, "distance PORT CM")) {
        const int lPort = vWords.inputPort(1);
        // Fractions are allowed here, whereas light, sound and heading take whole numbers only.
        const double lDistance = vWords.number(2, 0, 255, "distance");
        return applyIfParsed(vWords, [&] { vBrick.setDistance(lPort, lDistance); });
    }
    if (lVerb == "heading" && vWords.expect(2, 2, "heading PORT DEGREES")) {
        const int lPort = vWords.inputPort(1);
        const auto lDegrees = static_cast<int>(vWords.whole(2, 0, 359, "heading"));
        return applyIfParsed(vWords, [&] { vBrick.setHeading(lPort, lDegrees); });
    }
    if (lVerb == "acceleration" && vWords.expect(4, 4, "acceleration PORT X Y Z (in g)")) {
        const int lPort = vWords.inputPort(1);
        int lAxes[3] = {};
        // The bounds are the ends of a signed 10-bit count: -2.56 * 200 is -512 and 2.555 * 200 is
        // 511. A reading of 1 g becomes 200.
        for (std::size_t lAxis = 0; lAxis < 3; ++lAxis) {
            // The sensor counts 200 to the g and carries 10 bits.
            lAxes[lAxis] = static_cast<int>(
                std::lround(vWords.number(2 + lAxis, -2.56, 2.555, "acceleration") * 200));
        }
        return applyIfParsed(vWords,
                             [&] { vBrick.setAcceleration(lPort, lAxes[0], lAxes[1], lAxes[2]); });
    }
    if (lVerb == "infrared" && vWords.expect(2, 3, "infrared PORT DIRECTION [STRENGTH]")) {
        const int lPort = vWords.inputPort(1);
        const auto lDirection = static_cast<int>(vWords.whole(2, 0, 9, "direction"));
        // The strength is 150 when it is left out.
        const auto lStrength =
            vWords.count() == 3 ? static_cast<int>(vWords.whole(3, 0, 255, "strength")) : 150;
        return applyIfParsed(vWords, [&] { vBrick.setInfrared(lPort, lDirection, lStrength); });
    }
    if (lVerb == "rgb" && vWords.expect(4, 4, "rgb PORT RED GREEN BLUE")) {
        const int lPort = vWords.inputPort(1);
        const auto lRed = static_cast<int>(vWords.whole(2, 0, 255, "red"));
        const auto lGreen = static_cast<int>(vWords.whole(3, 0, 255, "green"));
        const auto lBlue = static_cast<int>(vWords.whole(4, 0, 255, "blue"));
        return applyIfParsed(vWords, [&] { vBrick.setRgb(lPort, lRed, lGreen, lBlue); });
    }
    if ((lVerb == "stall" || lVerb == "free") &&
        vWords.expect(1, 1, "stall MOTOR, or free MOTOR")) {
        const int lMotor = vWords.outputPort(1);
        return applyIfParsed(vWords,
                             [&] { vBrick.setLoad(lMotor, lVerb == "stall" ? kBlocked : 0); });
    }
    if (lVerb == "load" && vWords.expect(2, 2, "load MOTOR PERCENT")) {
        const int lMotor = vWords.outputPort(1);
        const auto lLoad = static_cast<int>(vWords.whole(2, 0, 100, "load"));
        return applyIfParsed(vWords, [&] { vBrick.setLoad(lMotor, lLoad); });
    }
    if (lVerb == "battery" && vWords.expect(1, 1, "battery VOLTS")) {
        // The limit is 65535 in millivolts, the most that 16 bits hold. Rounding below keeps a
        // product just under a whole number from losing a millivolt.
        const double lVolts = vWords.number(1, 0, 65.535, "battery voltage");
        return applyIfParsed(vWords, [&] {
            vBrick.setBatteryMillivolts(static_cast<int>(std::lround(lVolts * 1000)));
        });
    }
    if (lVerb == "firmware" && vWords.expect(1, 1, "firmware MAJOR.MINOR, e.g. firmware 1.28")) {
        const std::string& lText = vWords.word(1);
        // Major and minor are read as two whole numbers, not as one decimal: 1.28 gives 1 and 28,
        // and 1.5 gives minor 5, not 50. Only the first dot splits, so 1.2.3 leaves "2.3" for the
        // minor, which is refused.
        const auto lDot = lText.find('.');
        long long lMajor = 0;
        long long lMinor = 0;
        if (lDot == std::string::npos || !parseWhole(lText.substr(0, lDot), 0, 255, lMajor) ||
            !parseWhole(lText.substr(lDot + 1), 0, 255, lMinor)) {
            return "firmware version '" + lText + "' is not MAJOR.MINOR with each 0 to 255";
        }
        vBrick.setFirmwareVersion(static_cast<int>(lMajor), static_cast<int>(lMinor));
        return "";
    }
    if (lVerb == "name" && vWords.expect(1, 1, "name NAME (at most 15 characters, no blanks)")) {
        return vBrick.setName(vWords.word(1)) ? "" : "a name has at most 15 characters";
    }
    if (lVerb == "address" && vWords.expect(1, 1, "address XX:XX:XX:XX:XX:XX")) {
        std::array<std::uint8_t, 6> lAddress{};
        if (!parseAddress(vWords.word(1), lAddress)) {
            return "address '" + vWords.word(1) + "' is not six hex pairs like 00:16:53:0A:7E:51";
        }
        vBrick.setBluetoothAddress(lAddress);
        return "";
    }
    if (lVerb == "flash" && vWords.expect(1, 1, "flash BYTES")) {
        // The limit is the largest 32-bit unsigned value, so the cast below loses nothing.
        const long long lBytes = vWords.whole(1, 0, 0xFFFFFFFFLL, "free flash");
        return applyIfParsed(vWords,
                             [&] { vBrick.setFreeFlash(static_cast<std::uint32_t>(lBytes)); });
    }
    // `program`, `post`, `file` and `world` are matched on the verb alone; their handlers check
    // the count themselves.
    if (lVerb == "program") {
        return program(vBrick, vWords);
    }
    if (lVerb == "button" && vWords.expect(1, 1, "button left|right|enter|exit")) {
        return pressButton(vBrick, vWords.word(1));
    }
    if (lVerb == "post") {
        return post(vBrick, vWords);
    }
    if (lVerb == "file") {
        return file(vBrick, vWords);
    }
    if (lVerb == "sleep" && vWords.expect(1, 1, "sleep MINUTES (0: never)")) {
        // The limit keeps the milliseconds within 32 bits: 71582 * 60000 is 4294920000, just under
        // 4294967296, while 71583 would go over. The product is formed as long long before it is
        // narrowed.
        const long long lMinutes = vWords.whole(1, 0, 71582, "sleep limit");
        return applyIfParsed(vWords, [&] {
            vBrick.setSleepLimit(static_cast<std::uint32_t>(lMinutes * 60 * 1000));
        });
    }
    if (lVerb == "world") {
        return world(vBrick, vWords);
    }
    if (lVerb == "place" && vWords.expect(2, 3, "place X Y [HEADING]")) {
        RobotPose lPose;
        lPose.x = vWords.number(1, 0, 20000, "x");
        lPose.y = vWords.number(2, 0, 20000, "y");
        // The pose is taken once and serves both as the source of a heading left out and as the
        // test for a loaded world.
        const std::optional<RobotPose> lNow = vBrick.robotPose();
        lPose.heading = vWords.count() == 3 ? vWords.number(3, -360, 360, "heading")
                        : lNow.has_value()  ? lNow->heading
                                            : 0;
        // Bad words are reported before a missing world.
        if (!vWords.error().empty()) {
            return vWords.error();
        }
        if (!lNow) {
            return "there is no world to place the robot in (world NAME)";
        }
        // The limits above are only coarse; whether the point is on the mat is left to placeRobot.
        return vBrick.placeRobot(lPose) ? "" : "that is off the mat";
    }
    if (lVerb == "step" && vWords.expect(1, 1, "step MILLISECONDS")) {
        // 86400000 milliseconds are 24 hours, the longest single step.
        const long long lMilliseconds = vWords.whole(1, 0, 86400000, "step");
        if (!vWords.error().empty()) {
            return vWords.error();
        }
        // Must come before pass(): only a manual clock is moved by hand.
        if (!vBrick.clock()->isManual()) {
            return "this brick's clock follows real time; step needs a manual clock";
        }
        vBrick.clock()->pass(std::chrono::milliseconds(lMilliseconds));
        return "";
    }
    // Catches a known verb whose count was wrong. Without this test such a line would be answered
    // as an unknown command instead of with its usage.
    if (!vWords.error().empty()) {
        return vWords.error();
    }
    return "unknown command '" + lVerb + "' (" + knownVerbs() + ")";
}

} // namespace

// Control characters are refused before the line is split or quoted in a message. A line without
// words is accepted and changes nothing.
std::string applyWorldCommand(VirtualBrick& vBrick, const std::string& vLine) {
    if (hasControlCharacter(vLine)) {
        return "a world line holds no control characters";
    }
    std::vector<std::string> lWords = splitWords(vLine);
    if (lWords.empty()) {
        return "";
    }
    Words lReader(std::move(lWords));
    return apply(vBrick, lReader);
}

} // namespace Sim
