// The man pages written from the tool's command definitions: every option of every command is
// in its page, and the examples stand one a line.
#include "support/command_tree.h"
#include "support/man_page.h"
#include "support/ostrel_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace {

// The page as man shows its words: roff's escaped minus and backslash as typed.
std::string shown(const std::string& vPage) {
    return std::regex_replace(std::regex_replace(vPage, std::regex(R"(\\-)"), "-"),
                              std::regex(R"(\\e)"), "\\");
}

void eachCommandUnder(const CLI::App& vCommand, const std::function<void(const CLI::App&)>& vDo) {
    vDo(vCommand);
    for (const CLI::App* lSubcommand : vCommand.get_subcommands({})) {
        eachCommandUnder(*lSubcommand, vDo);
    }
}

TEST(ManPageTest, EveryOptionOfEveryCommandIsInItsPage) {
    int lOptionsSeen = 0;
    Cli::visitOstrel([&](const CLI::App& vTool) {
        for (const CLI::App* lCommand : vTool.get_subcommands({})) {
            const std::string lPage = shown(Cli::commandManPage(*lCommand, "1.2.3"));
            EXPECT_EQ(lPage.rfind(".TH \"OSTREL-", 0), 0u) << lCommand->get_name();
            eachCommandUnder(*lCommand, [&](const CLI::App& vNode) {
                EXPECT_NE(lPage.find(Cli::commandUsage(vNode)), std::string::npos)
                    << Cli::commandWords(vNode);
                for (const CLI::Option* lOption : Cli::commandOptions(vNode)) {
                    ++lOptionsSeen;
                    const std::string lName = lOption->get_positional()
                                                  ? "\\fI" + lOption->get_name() + "\\fR"
                                                  : "--" + lOption->get_lnames().front();
                    EXPECT_NE(lPage.find(lName), std::string::npos)
                        << Cli::commandWords(vNode) << " " << lName;
                }
            });
            for (const CLI::Option* lGlobal : Cli::commandOptions(vTool)) {
                EXPECT_NE(lPage.find("--" + lGlobal->get_lnames().front()), std::string::npos);
            }
        }
    });
    EXPECT_GT(lOptionsSeen, 50); // motor forward's, drive forward's, i2c read's and the rest
}

TEST(ManPageTest, ExamplesStandOneALineUnfilled) {
    Cli::visitOstrel([](const CLI::App& vTool) {
        const CLI::App* lMotor = vTool.get_subcommand("motor");
        const std::string lPage = shown(Cli::commandManPage(*lMotor, "1.2.3"));
        const auto lExamples = lPage.find(".SH EXAMPLES\n.nf\n");
        ASSERT_NE(lExamples, std::string::npos) << lPage;
        const std::string lSection =
            lPage.substr(lExamples, lPage.find(".fi\n", lExamples) - lExamples);
        // The motor's own examples and those of the commands under it.
        for (const char* lLine :
             {"\nostrel motor A forward 75\n", "\nostrel motor b backward 50 --degrees 360\n",
              "\nostrel motor A stop --brake\n"}) {
            EXPECT_NE(lSection.find(lLine), std::string::npos) << lLine << "\n" << lSection;
        }
        EXPECT_EQ(lPage.find("Global options ("), std::string::npos);
        // Each example once, though the commands under motor inherit its footer; a flag shows
        // no value.
        const auto lFirst = lPage.find("\nostrel motor A forward 75\n");
        EXPECT_EQ(lPage.find("\nostrel motor A forward 75\n", lFirst + 1), std::string::npos);
        EXPECT_EQ(lPage.find("\\fI\\fR"), std::string::npos);
    });
}

TEST(ManPageTest, TheToolsPageListsEveryCommandAndItsPage) {
    Cli::visitOstrel([](const CLI::App& vTool) {
        const std::string lPage = shown(Cli::toolManPage(vTool, "1.2.3"));
        EXPECT_NE(lPage.find("ostrel 1.2.3"), std::string::npos);
        EXPECT_NE(lPage.find(".SH NAME\nostrel - drive a LEGO"), std::string::npos) << lPage;
        for (const CLI::App* lCommand : vTool.get_subcommands({})) {
            EXPECT_NE(lPage.find("\\fBostrel-" + lCommand->get_name() + "\\fR(1)"),
                      std::string::npos)
                << lCommand->get_name();
        }
        EXPECT_NE(lPage.find("--trace"), std::string::npos);
    });
}

} // namespace
