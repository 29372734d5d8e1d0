/*
 * Turns one BrickView into a single line of JSON. toJson() writes the brick's own values, has a
 * helper build each motor, each input port and the robot's mat, and dumps the finished tree at the
 * end. It works only on the view it is given and keeps nothing between calls. Parts a brick lacks
 * are left out ("world", "mat") or sent as null ("screen"), so a reader has to test for them
 * before use.
 */
#include "brick_view.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace Web {
namespace {

// Index 0 becomes port "A" and index 2 port "C". The letter goes in as a string because the
// library would write a bare char as a number. The speed is cut towards zero: 359.7 goes out as
// 359 and -0.9 as 0.
nlohmann::json motorJson(const MotorView& vMotor, std::size_t vIndex) {
    return {{"port", std::string(1, static_cast<char>('A' + vIndex))},
            {"power", vMotor.power},
            {"run_state", vMotor.runState},
            {"tacho_count", vMotor.tachoCount},
            {"block_tacho_count", vMotor.blockTachoCount},
            {"rotation_count", vMotor.rotationCount},
            {"speed", static_cast<long>(vMotor.speed)}};
}

// Input ports are numbered from 1, so index 0 is port 1. The "world" key exists only when hasWorld
// is set; its absence, not an empty object, says there is none.
nlohmann::json inputJson(const InputView& vInput, std::size_t vIndex) {
    nlohmann::json lJson = {{"port", vIndex + 1},     {"type", vInput.type},
                            {"mode", vInput.mode},    {"valid", vInput.valid},
                            {"raw", vInput.raw},      {"normalized", vInput.normalized},
                            {"scaled", vInput.scaled}};
    if (vInput.hasWorld) {
        const WorldView& lWorld = vInput.world;
        // The distance is cut, not rounded as tenths() does: 12.37 cm becomes 123 and goes out as
        // 12.3.
        lJson["world"] = {{"device", lWorld.device},
                          {"pressed", lWorld.pressed},
                          {"reflected", lWorld.reflected},
                          {"ambient", lWorld.ambient},
                          {"sound", lWorld.sound},
                          {"color", lWorld.color},
                          {"intensity", lWorld.intensity},
                          // Whole millimetres: finer steps would be news the page cannot show.
                          {"distance", static_cast<long>(lWorld.distance * 10) / 10.0},
                          {"heading", lWorld.heading},
                          {"acceleration", lWorld.acceleration},
                          {"infrared", {lWorld.infraredDirection, lWorld.infraredStrength}},
                          {"rgb", lWorld.rgb}};
        // Starting from an explicit array makes an empty list go out as [] instead of null. The
        // reference stays good while "heard" is added below, since the object's map does not move
        // its values.
        nlohmann::json& lSensed = lJson["world"]["sensed"] = nlohmann::json::array();
        for (const WorldView::Sensed& lQuantity : lWorld.sensed) {
            lSensed.push_back({{"word", lQuantity.word},
                               {"value", lQuantity.value},
                               {"low", lQuantity.low},
                               {"high", lQuantity.high},
                               {"unit", lQuantity.unit}});
        }
        lJson["world"]["heard"] = lWorld.heard;
    }
    return lJson;
}

// Tenths of a millimetre or degree: finer would be news the page cannot show.
double tenths(double vValue) { return static_cast<double>(std::lround(vValue * 10)) / 10.0; }

// Two numbers in braces make a JSON array, [x, y]; the library builds an object only from pairs
// that begin with a string. An x of 123.456 becomes 1234.56, rounds to 1235 and goes out as 123.5.
nlohmann::json pointJson(const std::array<double, 2>& vPoint) {
    return {tenths(vPoint[0]), tenths(vPoint[1])};
}

// Without a loaded world only "loaded" and "worlds" are written, enough to offer a choice of
// worlds; a reader must check "loaded" before it touches any other key.
nlohmann::json matJson(const MatView& vMat) {
    nlohmann::json lJson = {{"loaded", vMat.loaded}, {"worlds", vMat.worlds}};
    if (!vMat.loaded) {
        return lJson;
    }
    lJson["name"] = vMat.name;
    lJson["width"] = vMat.width;
    lJson["height"] = vMat.height;
    lJson["revision"] = vMat.revision;
    lJson["lifted"] = vMat.lifted;
    nlohmann::json& lZones = lJson["zones"] = nlohmann::json::array();
    for (const MatView::Zone& lZone : vMat.zones) {
        lZones.push_back({{"name", lZone.name},
                          {"x", lZone.x},
                          {"y", lZone.y},
                          {"width", lZone.width},
                          {"height", lZone.height}});
    }
    nlohmann::json& lSolids = lJson["solids"] = nlohmann::json::array();
    for (const MatView::Solid& lSolid : vMat.solids) {
        nlohmann::json lPoints = nlohmann::json::array();
        for (const auto& lPoint : lSolid.points) {
            lPoints.push_back(pointJson(lPoint));
        }
        // Points and radius are both written whatever the kind, so the reader picks the one that
        // fits.
        lSolids.push_back({{"kind", lSolid.kind}, {"points", lPoints}, {"radius", lSolid.radius}});
    }
    // The heading is rounded like the coordinates: 89.96 degrees goes out as 90.0.
    lJson["pose"] = {tenths(vMat.pose[0]), tenths(vMat.pose[1]), tenths(vMat.pose[2])};
    nlohmann::json& lFootprint = lJson["footprint"] = nlohmann::json::array();
    for (const auto& lPoint : vMat.footprint) {
        lFootprint.push_back(pointJson(lPoint));
    }
    nlohmann::json& lSensors = lJson["sensors"] = nlohmann::json::array();
    for (const MatView::Sensor& lSensor : vMat.sensors) {
        lSensors.push_back({{"port", lSensor.port},
                            {"kind", lSensor.kind},
                            {"at", pointJson(lSensor.at)},
                            {"sees", pointJson(lSensor.sees)},
                            {"reading", lSensor.reading}});
    }
    nlohmann::json& lTrail = lJson["trail"] = nlohmann::json::array();
    for (const auto& lPoint : vMat.trail) {
        lTrail.push_back(pointJson(lPoint));
    }
    return lJson;
}

} // namespace

// An unreachable brick gets the same keys, filled with whatever the view holds, so "reachable" has
// to be looked at first. The dump's indent of -1 keeps everything on one line, and a line break
// inside a name is escaped, so it cannot split the event.
std::string toJson(const BrickView& vView, bool vWorldEditable) {
    nlohmann::json lJson = {{"reachable", vView.reachable},
                            {"problem", vView.problem},
                            {"link", vView.link},
                            {"world_editable", vWorldEditable},
                            {"name", vView.name},
                            {"brick_ms", vView.brickMs},
                            {"battery_millivolts", vView.batteryMillivolts},
                            {"volume", vView.volume},
                            {"sleep_limit_ms", vView.sleepLimitMs}};
    nlohmann::json& lMotors = lJson["motors"] = nlohmann::json::array();
    for (std::size_t lIndex = 0; lIndex < vView.motors.size(); ++lIndex) {
        lMotors.push_back(motorJson(vView.motors[lIndex], lIndex));
    }
    nlohmann::json& lInputs = lJson["inputs"] = nlohmann::json::array();
    for (std::size_t lIndex = 0; lIndex < vView.inputs.size(); ++lIndex) {
        lInputs.push_back(inputJson(vView.inputs[lIndex], lIndex));
    }
    lJson["sensor_models"] = vView.sensorModels;
    if (vView.hasMat) {
        lJson["mat"] = matJson(vView.mat);
    }
    lJson["sound"] = {{"playing", vView.sound.playing},
                      {"frequency", vView.sound.frequency},
                      {"duration_ms", vView.sound.durationMs}};
    lJson["program"] = {{"running", vView.program.running},
                        {"last", vView.program.last},
                        {"ended", vView.program.ended},
                        {"reason", vView.program.reason}};
    // The screen as 1600 hex digits, page by page, column by column.
    if (vView.screen.empty()) {
        // Null tells an unread screen from a blank one, which would be 1600 zeros.
        lJson["screen"] = nullptr;
    } else {
        static const char kHex[] = "0123456789abcdef";
        std::string lHex;
        lHex.reserve(vView.screen.size() * 2);
        for (const std::uint8_t lByte : vView.screen) {
            // High digit first: 0x2C becomes "2c", so the top pixels of a column are in the second
            // digit. Page 1, column 5 is byte 105 and thus digits 210 and 211.
            lHex += kHex[lByte >> 4];
            lHex += kHex[lByte & 0x0F];
        }
        lJson["screen"] = lHex;
    }
    // Bytes the brick chose (a name) need not be UTF-8; replace rather than fail.
    return lJson.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace Web
