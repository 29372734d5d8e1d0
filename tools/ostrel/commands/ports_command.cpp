/*
 * Reads the brick's inputs and outputs as one snapshot and writes them as JSON and as text.
 * runPortsCommand walks the snapshot once, building both forms side by side: the JSON helpers fill
 * two arrays, and the text helpers give one line per port. The result is written at the end, so a
 * failed connection or snapshot leaves no partial output.
 */
#include "commands/ports_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/device_names.h"
#include "support/motor_state.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace Cli {
namespace {

// The mask keeps one byte, so the result has four characters and fits the buffer: 10 becomes
// "0x0A".
std::string portByteHex(unsigned int vByte) {
    char lText[8];
    std::snprintf(lText, sizeof lText, "0x%02X", vByte & 0xFFu);
    return lText;
}

// vPort counts from 0 as the snapshot's array does; users see ports from 1, so index 0 is reported
// as port 1 here and in inputText.
JsonObject inputJson(int vPort, const Ostrel::InputValues& vValues) {
    return JsonObject()
        .addNumber("port", vPort + 1)
        .addFlag("valid", vValues.valid)
        .addNumber("type", vValues.type)
        .addNumber("mode", vValues.mode)
        .addNumber("raw", vValues.raw)
        .addNumber("normalized", vValues.normalized)
        .addNumber("scaled", vValues.scaled);
}

// Values not marked valid are still shown, with "(settling)" after them.
std::string inputText(int vPort, const Ostrel::InputValues& vValues) {
    return "input " + std::to_string(vPort + 1) + ": type " + portByteHex(vValues.type) + " mode " +
           portByteHex(vValues.mode) + " raw " + std::to_string(vValues.raw) + " normalized " +
           std::to_string(vValues.normalized) + " scaled " + std::to_string(vValues.scaled) +
           (vValues.valid ? "" : " (settling)");
}

// A tacho limit of 0 is written as "none" in the text.
std::string outputText(const Ostrel::OutputState& vState) {
    return "motor " + motorPortLetter(vState.port) + ": power " + std::to_string(vState.power) +
           " mode " + portByteHex(vState.mode) + " " + runStateName(vState.runState) + " limit " +
           (vState.tachoLimit == 0 ? std::string("none") : std::to_string(vState.tachoLimit)) +
           " tacho " + std::to_string(vState.tachoCount) + " block " +
           std::to_string(vState.blockTachoCount) + " rotation " +
           std::to_string(vState.rotationCount);
}

} // namespace

int runPortsCommand(const CommandContext& vContext) {
    int lExitCode = kExitOk;
    auto lBlock = connectBrick(vContext, lExitCode);
    if (!lBlock) {
        return lExitCode;
    }
    const auto lSnapshot = lBlock->snapshot();
    // Without a snapshot there is nothing to show; the last exchange supplies the exit code.
    if (!lSnapshot) {
        return checkLastExchange(*lBlock, vContext);
    }
    nlohmann::ordered_json lInputs = nlohmann::ordered_json::array();
    nlohmann::ordered_json lOutputs = nlohmann::ordered_json::array();
    std::string lText;
    for (int lPort = 0; lPort < Ostrel::BrickSnapshot::kInputs; ++lPort) {
        const auto& lValues = lSnapshot->inputs[static_cast<std::size_t>(lPort)];
        lInputs.push_back(inputJson(lPort, lValues).value());
        lText += inputText(lPort, lValues) + "\n";
    }
    for (const Ostrel::OutputState& lState : lSnapshot->outputs) {
        lOutputs.push_back(
            outputStateJson(lState, JsonObject().addText("motor", motorPortLetter(lState.port)))
                .value());
        lText += outputText(lState) + "\n";
    }
    // Each line above ends in a newline; the last one is dropped from the finished text. pop_back
    // needs a text that is not empty, which the input lines provide.
    lText.pop_back();
    writeResult(vContext, JsonObject().add("inputs", lInputs).add("outputs", lOutputs), lText);
    return kExitOk;
}

void setupPortsCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand(
        "ports", "Show every sensor port's values and every motor's state, read in one snapshot");
    lCommand->footer("Example:\n  ostrel ports --json");
    lCommand->callback([&vContext, &vExitCode] { vExitCode = runPortsCommand(vContext); });
}

} // namespace Cli
