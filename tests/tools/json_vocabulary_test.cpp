// One vocabulary for everything the tool writes for programs: every --json key and every CSV
// column is snake_case words (a motor's port keeps its letter: motorA_degrees; a unit its symbol:
// battery_mV), whichever command wrote it, and the documents' table of JSON shapes names every
// key each command writes.
#include "cli_run.h"
#include "served_brick.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

bool isSnakeCase(const std::string& vName) {
    static const std::regex kWords("[a-z][a-z0-9]*(_([a-z0-9]+|mV))*");
    return std::regex_match(std::regex_replace(vName, std::regex("motor[ABC]_"), "motor_"), kWords);
}

// Every key of the value, at any depth.
void collectKeys(const nlohmann::json& vValue, std::set<std::string>& vKeys) {
    if (vValue.is_object()) {
        for (const auto& [lKey, lMember] : vValue.items()) {
            vKeys.insert(lKey);
            collectKeys(lMember, vKeys);
        }
    } else if (vValue.is_array()) {
        for (const auto& lItem : vValue) {
            collectKeys(lItem, vKeys);
        }
    }
}

// The row of the tool's table of JSON shapes for a command, wherever the documents keep it.
std::string shapesRow(const std::string& vCommand) {
    for (const char* lDocument : {"/docs/tool.md", "/README.md"}) {
        std::ifstream lText(std::string(OSTREL_SOURCE_DIR) + lDocument);
        for (std::string lLine; std::getline(lText, lLine);) {
            if (lLine.rfind("| `" + vCommand + "` | ", 0) == 0) {
                return lLine;
            }
        }
    }
    return "";
}

TEST(JsonVocabulary, EveryKeyAndColumnIsSnakeCase) {
    ServedBrick lServed;
    lServed.brick->plug(0, Sim::Device::Touch);
    lServed.brick->plug(3, Sim::Device::Ultrasonic);
    const std::vector<std::vector<std::string>> lJsonCommands = {
        {"info"},
        {"battery"},
        {"keepalive"},
        {"ports"},
        {"sensor", "1", "touch"},
        {"watch", "1", "touch", "4", "ultrasonic", "A", "--count", "1", "--interval", "0"},
        {"record", "1", "touch", "A", "--duration", "1", "--interval", "500"},
        {"motor", "A", "forward", "50", "--degrees", "90", "--wait"},
        {"motor", "A", "state"},
        {"motor", "A", "count"},
        {"drive", "forward", "50", "--degrees", "90", "--wait"},
        {"stop"},
        {"files", "ls"},
        {"program", "current"},
        {"fleet"},
        {"tone", "440", "100"},
        {"name"},
        {"screen"},
        {"button", "right"},
        {"i2c", "4", "identify"},
        {"list"},
    };
    for (std::vector<std::string> lArguments : lJsonCommands) {
        const std::string lCommand = lArguments.front();
        lArguments.insert(lArguments.end(), {"--json", "--link", lServed.uri()});
        const CliRun lRun = runCli(lArguments);
        ASSERT_EQ(lRun.exitCode, 0) << lCommand << ": " << lRun.err;
        std::istringstream lLines(lRun.out);
        std::set<std::string> lKeys;
        for (std::string lLine; std::getline(lLines, lLine);) {
            collectKeys(nlohmann::json::parse(lLine), lKeys);
        }
        // The documents' table of shapes says every key the command writes.
        const std::string lRow = shapesRow(lCommand);
        EXPECT_FALSE(lRow.empty()) << lCommand << " has no row in the table of JSON shapes";
        for (const std::string& lKey : lKeys) {
            EXPECT_TRUE(isSnakeCase(lKey)) << lCommand << ": " << lKey;
            EXPECT_NE(lRow.find("\"" + lKey + "\""), std::string::npos)
                << "the table of JSON shapes leaves out " << lCommand << "'s \"" << lKey << "\"";
        }
    }
    const std::vector<std::vector<std::string>> lCsvCommands = {
        {"watch", "1", "touch", "4", "ultrasonic", "A", "--count", "1", "--interval", "0", "--csv"},
        {"record", "1", "touch", "A", "--duration", "1", "--interval", "500"},
        {"fleet", "--csv"},
    };
    for (std::vector<std::string> lArguments : lCsvCommands) {
        const std::string lCommand = lArguments.front();
        lArguments.insert(lArguments.end(), {"--link", lServed.uri()});
        const CliRun lRun = runCli(lArguments);
        ASSERT_EQ(lRun.exitCode, 0) << lCommand << ": " << lRun.err;
        std::istringstream lHeader(lRun.out.substr(0, lRun.out.find('\n')));
        for (std::string lColumn; std::getline(lHeader, lColumn, ',');) {
            EXPECT_TRUE(isSnakeCase(lColumn)) << lCommand << ": " << lColumn;
        }
    }
}

} // namespace
