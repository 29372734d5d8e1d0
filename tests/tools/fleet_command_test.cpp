// `ostrel fleet` and `ostrel fleet rename` on a class of served virtual bricks: one well, one
// with a flat battery, one with an old firmware, one that does not answer.
#include "cli_run.h"
#include "commands/fleet_command.h"
#include "served_brick.h"

#include <ostrel/sim/world_command.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using OstrelTest::ServedBrick;

// Nothing listens on port 1 of loopback (only root may serve it): the brick switched off.
constexpr char kSilentLink[] = "tcp://127.0.0.1:1";

// A room of served bricks, its bricks.conf under a fresh XDG_CONFIG_HOME and a system tree
// without any brick of its own.
class Classroom : public ::testing::Test {
protected:
    // The setup order matters: the directories must exist before a test writes its configuration,
    // and the variable must be set before a command looks for it.
    void SetUp() override {
        // The process number and the test name together keep the directories apart when several
        // tests run at the same time.
        lRoot = fs::temp_directory_path() /
                ("ostrel-fleet-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(lRoot / "config/ostrel");
        // The variable holds for the whole process, so it reaches both fleet() below and the runs
        // through runCli. The last argument replaces a value set outside.
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (lRoot / "config").c_str(), 1), 0);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        // This removes the configuration along with the tree, as both lie under the same root.
        fs::remove_all(lRoot);
    }
    // Each call replaces the whole file, so a test can change its room halfway. The stream closes
    // at the end of the statement, and the next command reads the full text. Without a call there
    // is no bricks.conf at all.
    void configure(const std::string& vText) {
        std::ofstream(lRoot / "config/ostrel/bricks.conf") << vText;
    }
    // The search for bricks on this computer is pointed at the test's own directory, so a real one
    // plugged in cannot change the results. Every path counts as one that may be opened, which
    // keeps the user's rights out of it too.
    Cli::SystemView noBricksHere() const {
        Cli::SystemView lView;
        lView.system.root = lRoot.string();
        lView.mayOpen = [](const std::string&) { return true; };
        return lView;
    }
    // Calls the command directly instead of going through runCli, because only so can the prepared
    // system view be handed in. Both streams are collected and returned with the exit code, in the
    // same form as runCli gives.
    OstrelTest::CliRun fleet(const Cli::FleetOptions& vOptions, bool vJson,
                             const std::string& vLink = "", bool vTrace = false) {
        Cli::GlobalOptions lOptions;
        lOptions.json = vJson;
        lOptions.link = vLink;
        lOptions.trace = vTrace;
        std::ostringstream lOut;
        std::ostringstream lErr;
        Cli::Interruption lInterruption;
        Cli::CommandContext lContext{lOptions, lOut, lErr, false, lInterruption};
        const int lExitCode = Cli::runFleetCommand(vOptions, noBricksHere(), lContext);
        return {lExitCode, lOut.str(), lErr.str()};
    }

    // Serves both as the parent of the configuration and as the root of the system tree.
    fs::path lRoot;
};

TEST_F(Classroom, FleetWarnsOfFlatBatteriesOldFirmwareAndSilentBricks) {
    ServedBrick lWell;
    ServedBrick lFlat;
    ServedBrick lOld;
    // A brick may appear in several pairs, one for each world command. The first brick gets only a
    // name and keeps its other values, so it is the healthy one to compare with.
    for (const auto& [lBrick, lLine] :
         {std::pair{&lWell, "name alpha"}, std::pair{&lFlat, "name flat"},
          std::pair{&lFlat, "battery 6.1"}, std::pair{&lOld, "name old"},
          std::pair{&lOld, "firmware 1.28"}, std::pair{&lOld, "flash 3000"}}) {
        ASSERT_EQ(Sim::applyWorldCommand(*lBrick->brick, lLine), "") << lLine;
    }
    // The report keeps the order of these sections, and the indexes 0 to 4 below rely on it. The
    // last brick is left with the name NXT to bring out the warning about renaming.
    configure("[alpha]\nlink = " + lWell.uri() + "\n[flat]\nlink = " + lFlat.uri() +
              "\n[old]\nlink = " + lOld.uri() + "\n[gone]\nlink = " + kSilentLink +
              "\n[renamed]\nlink = sim://\n");

    // Exit code 1 does not mean that the report is cut short: all five bricks are in it, the
    // silent one too.
    const auto lJsonRun = fleet({}, true);
    EXPECT_EQ(lJsonRun.exitCode, 1) << lJsonRun.err;
    const auto lJson = nlohmann::json::parse(lJsonRun.out);
    // This must be an ASSERT, since indexing a constant JSON array past its end is undefined.
    ASSERT_EQ(lJson["bricks"].size(), 5u) << lJsonRun.out;
    // With no options given, the report names the default limits it measured against.
    EXPECT_EQ(lJson["low_millivolts"], 6500);
    EXPECT_EQ(lJson["firmware"], "1.29");
    const auto& lBricks = lJson["bricks"];
    EXPECT_EQ(lBricks[0]["name"], "alpha");
    EXPECT_EQ(lBricks[0]["reachable"], true);
    EXPECT_EQ(lBricks[0]["brick_name"], "alpha");
    EXPECT_EQ(lBricks[0]["millivolts"], 7800);
    EXPECT_EQ(lBricks[0]["firmware"], "1.29");
    EXPECT_EQ(lBricks[0]["warnings"].size(), 0u);
    EXPECT_EQ(lBricks[1]["millivolts"], 6100);
    // The whole array is compared, so a second warning would fail as well. The brick has 6100 mV,
    // under the limit of 6500.
    EXPECT_EQ(lBricks[1]["warnings"], nlohmann::json({"battery low (under 6500 mV)"}));
    EXPECT_EQ(lBricks[2]["firmware"], "1.28");
    // The "flash 3000" command above makes the difference. Only the order is checked, not the
    // amounts.
    EXPECT_LT(lBricks[2]["free_flash"], lBricks[0]["free_flash"]);
    EXPECT_EQ(lBricks[2]["warnings"], nlohmann::json({"firmware 1.28, not 1.29"}));
    EXPECT_EQ(lBricks[3]["reachable"], false);
    EXPECT_FALSE(lBricks[3]["error"].get<std::string>().empty());
    EXPECT_EQ(lBricks[4]["warnings"],
              nlohmann::json({"named NXT, not renamed (ostrel fleet rename)"}));

    // The limits are the caller's: the flat brick is not low at 6000 mV, and with 1.28 expected
    // the old brick is the one up to date.
    Cli::FleetOptions lLenient;
    // 6100 mV is not under 6000, so the battery warning goes away and only the one about the
    // firmware is left.
    lLenient.lowMillivolts = 6000;
    lLenient.firmware = "1.28";
    const auto lLenientJson = nlohmann::json::parse(fleet(lLenient, true).out);
    EXPECT_EQ(lLenientJson["bricks"][1]["warnings"], nlohmann::json({"firmware 1.29, not 1.28"}));
    EXPECT_EQ(lLenientJson["bricks"][2]["warnings"].size(), 0u);

    const auto lText = fleet({}, false);
    EXPECT_EQ(lText.out.rfind("NAME     LINK", 0), 0u) << lText.out;
    // Under --trace every brick's telegrams, in whole lines though the bricks answer at once.
    const auto lTraced = fleet({}, false, "", true);
    std::istringstream lTraceLines(lTraced.err);
    // A set keeps each link once, however many telegrams it has.
    std::set<std::string> lTracedLinks;
    for (std::string lLine; std::getline(lTraceLines, lLine);) {
        std::istringstream lWords(lLine);
        std::string lWord, lTime, lUnit, lLink, lDirection;
        // The first five words of a line are the mark, the time, its unit, the link and the
        // direction. If two bricks wrote into each other's lines, the words would shift and the
        // checks below would fail.
        lWords >> lWord >> lTime >> lUnit >> lLink >> lDirection;
        ASSERT_EQ(lWord, "trace") << lLine;
        ASSERT_TRUE(lDirection == ">" || lDirection == "<") << lLine;
        lTracedLinks.insert(lLink);
    }
    // Four of the five bricks answer: alpha, flat, old and renamed. The silent one need not have a
    // telegram to show.
    EXPECT_GE(lTracedLinks.size(), 4u) << lTraced.err;
    // The spaces around it keep the search from finding "no" inside a longer word such as "not".
    EXPECT_NE(lText.out.find("  no  "), std::string::npos) << lText.out;
    EXPECT_NE(lText.out.find("6100 mV"), std::string::npos) << lText.out;

    Cli::FleetOptions lCsv;
    lCsv.csv = true;
    const auto lCsvRun = fleet(lCsv, false);
    std::istringstream lLines(lCsvRun.out);
    std::vector<std::string> lRows;
    for (std::string lLine; std::getline(lLines, lLine);) {
        lRows.push_back(lLine);
    }
    // One heading and five bricks make six rows, so the brick with index 1 in the JSON is row 2
    // here.
    ASSERT_EQ(lRows.size(), 6u) << lCsvRun.out;
    EXPECT_EQ(lRows[0], "name,uri,reachable,brick_name,millivolts,firmware,free_flash,warnings");
    EXPECT_EQ(lRows[2].rfind("flat," + lFlat.uri() + ",true,flat,6100,1.29,", 0), 0u) << lRows[2];
    // The text from the last comma on is the warnings column, which works because this warning has
    // no comma of its own. The free flash between the two checks is left open.
    EXPECT_EQ(lRows[2].substr(lRows[2].rfind(',')), ",battery low (under 6500 mV)");
    // After false come four empty fields, from brick_name to free_flash, as nothing could be read
    // from this brick.
    EXPECT_EQ(lRows[4].rfind(std::string("gone,") + kSilentLink + ",false,,,,,", 0), 0u);
    // CSV and JSON together are refused as a mistake in the arguments.
    EXPECT_EQ(fleet(lCsv, true).exitCode, 2);
}

TEST_F(Classroom, FleetTakesTheLinkBrickAndWithNoBrickAnywhereExitsWithThree) {
    // No configuration has been written and the system tree has no brick, so there is nothing to
    // ask.
    const auto lRun = fleet({}, false);
    EXPECT_EQ(lRun.exitCode, 3);
    EXPECT_NE(lRun.err.find("no brick to check"), std::string::npos) << lRun.err;

    const auto lLinked = fleet({}, true, "sim://");
    EXPECT_EQ(lLinked.exitCode, 0) << lLinked.err;
    const auto lJson = nlohmann::json::parse(lLinked.out);
    ASSERT_EQ(lJson["bricks"].size(), 1u);
    // The name comes from a section of bricks.conf, and a brick given by link alone has none. The
    // name stored on the brick is still reported.
    EXPECT_TRUE(lJson["bricks"][0]["name"].is_null());
    EXPECT_EQ(lJson["bricks"][0]["brick_name"], "NXT");
}

TEST_F(Classroom, RenameGivesEachConfiguredBrickItsName) {
    ServedBrick lFirst;
    ServedBrick lSecond;
    // The second brick starts with the name that the first one is to get. This shows that a
    // section finds its brick by the link and not by the name the brick has now.
    ASSERT_EQ(Sim::applyWorldCommand(*lSecond.brick, "name robbie"), "");
    configure("[robbie]\nlink = " + lFirst.uri() + "\n[rover]\nlink = " + lSecond.uri() +
              "\n[gone]\nlink = " + kSilentLink + "\n[averyverylongname]\nlink = sim://\n");

    // This goes through the full command line, which finds the configuration through
    // XDG_CONFIG_HOME.
    const auto lRun = OstrelTest::runCli({"fleet", "rename", "--json"});
    // Two of the four cannot be renamed, which sets the exit code, but the other two still get
    // their names.
    EXPECT_EQ(lRun.exitCode, 1) << lRun.err;
    const auto lJson = nlohmann::json::parse(lRun.out);
    EXPECT_EQ(lJson["bricks"][0]["was"], "NXT");
    EXPECT_EQ(lJson["bricks"][0]["renamed"], true);
    EXPECT_EQ(lJson["bricks"][1]["was"], "robbie");
    EXPECT_EQ(lJson["bricks"][1]["renamed"], true);
    EXPECT_TRUE(lJson["bricks"][2].contains("error"));
    // The name has 17 characters, over the limit of 15.
    EXPECT_NE(lJson["bricks"][3]["error"].get<std::string>().find("15 characters"),
              std::string::npos);
    // The bricks themselves are asked, so a report of success without a real change would be
    // noticed.
    EXPECT_EQ(lFirst.brick->name(), "robbie");
    EXPECT_EQ(lSecond.brick->name(), "rover");

    // The two sections that failed are left out, so the exit code can be 0. The bricks already
    // have their names from the first run, and renaming again is no error.
    configure("[robbie]\nlink = " + lFirst.uri() + "\n[rover]\nlink = " + lSecond.uri() + "\n");
    const auto lAgain = OstrelTest::runCli({"fleet", "rename"});
    EXPECT_EQ(lAgain.exitCode, 0) << lAgain.err;
    EXPECT_NE(lAgain.out.find("already named so"), std::string::npos) << lAgain.out;
}

} // namespace
