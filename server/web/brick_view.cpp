#include "brick_view.h"

#include <nlohmann/json.hpp>

namespace Web {
namespace {

nlohmann::json motorJson(const MotorView& vMotor, std::size_t vIndex) {
    return {{"port", std::string(1, static_cast<char>('A' + vIndex))},
            {"power", vMotor.power},
            {"run_state", vMotor.runState},
            {"tacho_count", vMotor.tachoCount},
            {"block_tacho_count", vMotor.blockTachoCount},
            {"rotation_count", vMotor.rotationCount},
            {"speed", static_cast<long>(vMotor.speed)}};
}

nlohmann::json inputJson(const InputView& vInput, std::size_t vIndex) {
    nlohmann::json lJson = {{"port", vIndex + 1},     {"type", vInput.type},
                            {"mode", vInput.mode},    {"valid", vInput.valid},
                            {"raw", vInput.raw},      {"normalized", vInput.normalized},
                            {"scaled", vInput.scaled}};
    if (vInput.hasWorld) {
        const WorldView& lWorld = vInput.world;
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

} // namespace

std::string toJson(const BrickView& vView, bool vWorldEditable) {
    nlohmann::json lJson = {{"reachable", vView.reachable},
                            {"problem", vView.problem},
                            {"link", vView.link},
                            {"world_editable", vWorldEditable},
                            {"name", vView.name},
                            {"brick_ms", vView.brickMs},
                            {"battery_millivolts", vView.batteryMillivolts}};
    nlohmann::json& lMotors = lJson["motors"] = nlohmann::json::array();
    for (std::size_t lIndex = 0; lIndex < vView.motors.size(); ++lIndex) {
        lMotors.push_back(motorJson(vView.motors[lIndex], lIndex));
    }
    nlohmann::json& lInputs = lJson["inputs"] = nlohmann::json::array();
    for (std::size_t lIndex = 0; lIndex < vView.inputs.size(); ++lIndex) {
        lInputs.push_back(inputJson(vView.inputs[lIndex], lIndex));
    }
    lJson["sensor_models"] = vView.sensorModels;
    lJson["sound"] = {{"playing", vView.sound.playing},
                      {"frequency", vView.sound.frequency},
                      {"duration_ms", vView.sound.durationMs}};
    lJson["program"] = {{"running", vView.program.running},
                        {"last", vView.program.last},
                        {"ended", vView.program.ended},
                        {"reason", vView.program.reason}};
    // The screen as 1600 hex digits, page by page, column by column.
    if (vView.screen.empty()) {
        lJson["screen"] = nullptr;
    } else {
        static const char kHex[] = "0123456789abcdef";
        std::string lHex;
        lHex.reserve(vView.screen.size() * 2);
        for (const std::uint8_t lByte : vView.screen) {
            lHex += kHex[lByte >> 4];
            lHex += kHex[lByte & 0x0F];
        }
        lJson["screen"] = lHex;
    }
    // Bytes the brick chose (a name) need not be UTF-8; replace rather than fail.
    return lJson.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace Web
