// One vocabulary for everything the tool writes for programs: every --json key and every CSV
// column is snake_case words (a motor's port keeps its letter: motorA_degrees; a unit its symbol:
// battery_mV), whichever command wrote it.
#include "cli_run.h"
#include "served_brick.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

using OstrelTest::CliRun;
using OstrelTest::runCli;
using OstrelTest::ServedBrick;

namespace {

bool isSnakeCase(const std::string& vName) {
    static const std::regex kWords("[a-z][a-z0-9]*(_([a-z0-9]+|mV))*");
    return std::regex_match(std::regex_replace(vName, std::regex("motor[ABC]_"), "motor_"), kWords);
}

// Every key of the value, at any depth, that is not snake_case.
void collectOtherKeys(const nlohmann::json& vValue, std::vector<std::string>& vOthers) {
    if (vValue.is_object()) {
        for (const auto& [lKey, lMember] : vValue.items()) {
            if (!isSnakeCase(lKey)) {
                vOthers.push_back(lKey);
            }
            collectOtherKeys(lMember, vOthers);
        }
    } else if (vValue.is_array()) {
        for (const auto& lItem : vValue) {
            collectOtherKeys(lItem, vOthers);
        }
    }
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
    };
    for (std::vector<std::string> lArguments : lJsonCommands) {
        const std::string lCommand = lArguments.front();
        lArguments.insert(lArguments.end(), {"--json", "--link", lServed.uri()});
        const CliRun lRun = runCli(lArguments);
        ASSERT_EQ(lRun.exitCode, 0) << lCommand << ": " << lRun.err;
        std::istringstream lLines(lRun.out);
        for (std::string lLine; std::getline(lLines, lLine);) {
            std::vector<std::string> lOthers;
            collectOtherKeys(nlohmann::json::parse(lLine), lOthers);
            EXPECT_TRUE(lOthers.empty()) << lCommand << ": " << lOthers.front() << " in " << lLine;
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
