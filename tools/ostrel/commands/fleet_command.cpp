/*
 * Checks many bricks in one run, or gives each configured brick its configured name. Both commands
 * first settle a list of bricks, then have inLanes() run one task per brick on threads, and report
 * only after every thread has ended. Each task writes to the result slot with its brick's index,
 * so the threads share no lock and the report keeps the list's order whichever brick answers
 * first. One brick's failure is stored as text in its own slot and doesn't stop the others; it
 * shows up in the report and the exit code.
 */
#include "commands/fleet_command.h"

#include "commands/info_command.h"
#include "commands/name_command.h"
#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/suggestion.h"
#include "support/terminal_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <thread>

namespace Cli {
namespace {

// rfind with position 0 matches only at the very start, so this is a prefix test that doesn't
// search the rest of the URI.
bool isBluetoothUri(const std::string& vUri) {
    return vUri.rfind("bt://", 0) == 0 || vUri.rfind("serial://", 0) == 0;
}

// Runs `vTask` for every brick: all at once, except that bricks over Bluetooth (bt:// and
// rfcomm's serial://) take turns in one lane, since they share the adapter's one radio.
void inLanes(const std::vector<NamedBrick>& vBricks,
             const std::function<void(std::size_t)>& vTask) {
    // Each lane is a list of brick indexes that one thread works through in order. For usb, bt,
    // usb, bt the lanes become {0}, {2} and {1, 3}: three threads, with the two Bluetooth bricks
    // taking turns in the last.
    std::vector<std::vector<std::size_t>> lLanes;
    std::vector<std::size_t> lBluetooth;
    for (std::size_t lIndex = 0; lIndex < vBricks.size(); ++lIndex) {
        if (isBluetoothUri(vBricks[lIndex].uri)) {
            lBluetooth.push_back(lIndex);
        } else {
            lLanes.push_back({lIndex});
        }
    }
    // Without this test a class with no Bluetooth brick would start a thread with nothing to do.
    if (!lBluetooth.empty()) {
        lLanes.push_back(lBluetooth);
    }
    std::vector<std::thread> lThreads;
    lThreads.reserve(lLanes.size());
    for (const auto& lLane : lLanes) {
        // The lane is copied into the thread, while vTask is only referenced; that holds because
        // the joins below keep this function from returning before the threads end. vTask runs on
        // several threads at once, so it may write only to data that belongs to its own index, and
        // an exception leaving it would end the program.
        lThreads.emplace_back([&vTask, lLane] {
            for (const std::size_t lIndex : lLane) {
                vTask(lIndex);
            }
        });
    }
    // Callers read their results straight after inLanes() returns, so each thread must be joined
    // here first.
    for (auto& lThread : lThreads) {
        lThread.join();
    }
}

// What one brick answered, filled by checkBrick(). Either reachable is true and the readings are
// set, or error says why not and the readings keep their defaults; -1 stands for a number that was
// not read.
struct BrickCheck {
    bool reachable = false;
    std::string error;
    std::string brickName;
    int millivolts = -1;
    std::string firmware;
    long long freeFlash = -1;
    std::vector<std::string> warnings;
};

// Why the exchange failed, or "" when it worked.
std::string failure(const Ostrel::Block& vBlock) {
    // This looks at the latest exchange alone, so it has to be called before another request
    // replaces the outcome.
    const auto& lOutcome = vBlock.getCommunication()->lastOutcome();
    return lOutcome.ok() ? "" : lOutcome.message;
}

// Opens a link of its own for the brick and asks for device info, versions and battery in turn. It
// runs on a lane's thread and hands everything back by value. Warnings are gathered only for a
// brick that answered all three.
BrickCheck checkBrick(const CommandContext& vContext, const NamedBrick& vBrick,
                      const FleetOptions& vOptions) {
    BrickCheck lCheck;
    Ostrel::Block lBlock;
    traceIfAsked(vContext, *lBlock.getCommunication());
    if (!lBlock.getCommunication()->openUri(vBrick.linkUri())) {
        lCheck.error = failure(lBlock);
        return lCheck;
    }
    // Each request goes out only if the one before gave a value. After a failure nothing more is
    // sent, so the last outcome is still that of the request that failed, and failure() below
    // reports the right reason.
    const auto lInfo = lBlock.getDeviceInfo();
    const auto lVersions = lInfo ? lBlock.getVersions() : std::nullopt;
    lCheck.millivolts = lVersions ? lBlock.getBatteryLevel() : -1;
    lCheck.error = failure(lBlock);
    // One check covers all three requests. The lines after it dereference lInfo and lVersions, so
    // they rely on an empty answer having left a failed outcome.
    if (!lCheck.error.empty()) {
        // A brick that counts as unreachable carries no battery reading, whatever the battery
        // request returned.
        lCheck.millivolts = -1;
        return lCheck;
    }
    lCheck.reachable = true;
    lCheck.brickName = lInfo->name;
    lCheck.freeFlash = lInfo->freeFlash;
    lCheck.firmware = versionText(lVersions->firmwareMajor, lVersions->firmwareMinor);
    // The limit itself is still fine: with 6500, a battery at 6499 mV warns and one at 6500 mV
    // does not.
    if (lCheck.millivolts < vOptions.lowMillivolts) {
        lCheck.warnings.push_back("battery low (under " + std::to_string(vOptions.lowMillivolts) +
                                  " mV)");
    }
    // The versions are compared as text, so both need the same form. versionText() writes the
    // minor number with two digits, which is why validFirmwareText() insists on two for
    // --firmware.
    if (lCheck.firmware != vOptions.firmware) {
        lCheck.warnings.push_back("firmware " + lCheck.firmware + ", not " + vOptions.firmware);
    }
    // Bricks that were found rather than configured have an empty name, so there is nothing to
    // hold the brick's own name against.
    if (!vBrick.name.empty() && lCheck.brickName != vBrick.name) {
        lCheck.warnings.push_back("named " + lCheck.brickName + ", not " + vBrick.name +
                                  " (ostrel fleet rename)");
    }
    return lCheck;
}

// Joins with "; " rather than a comma, so that the separator alone never forces csvField() to
// quote the warnings column. No words give an empty text.
std::string joinedWords(const std::vector<std::string>& vWords) {
    std::string lText;
    for (const auto& lWord : vWords) {
        lText += (lText.empty() ? "" : "; ") + lWord;
    }
    return lText;
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles each quote inside
// it: the text a,"b" becomes "a,""b""". Other text is returned unchanged.
std::string csvField(const std::string& vText) {
    if (vText.find_first_of(",\"\n") == std::string::npos) {
        return vText;
    }
    std::string lQuoted = "\"";
    for (const char lChar : vText) {
        lQuoted += lChar == '"' ? std::string("\"\"") : std::string(1, lChar);
    }
    return lQuoted + "\"";
}

// Rows of cells as columns padded to their widest cell, two spaces apart.
std::string table(const std::vector<std::vector<std::string>>& vRows) {
    // Two passes are needed: the widest cell of a column is known only after every row has been
    // seen. The list of widths grows to the longest row, so rows may differ in length.
    std::vector<std::size_t> lWidths;
    for (const auto& lRow : vRows) {
        lWidths.resize(std::max(lWidths.size(), lRow.size()));
        for (std::size_t lColumn = 0; lColumn < lRow.size(); ++lColumn) {
            // Widths count characters, not bytes; a name with accented letters takes more bytes
            // than columns and would otherwise push the rest of its row out of line.
            lWidths[lColumn] = std::max(lWidths[lColumn], utf8Characters(lRow[lColumn]));
        }
    }
    std::string lText;
    for (const auto& lRow : vRows) {
        std::string lLine;
        for (std::size_t lColumn = 0; lColumn < lRow.size(); ++lColumn) {
            lLine += lRow[lColumn];
            // The last cell of a row gets no padding, so lines don't end in spaces. In a column 5
            // wide, a cell of 2 characters is followed by 5 - 2 + 2 = 5 spaces.
            if (lColumn + 1 < lRow.size()) {
                lLine += std::string(lWidths[lColumn] - utf8Characters(lRow[lColumn]) + 2, ' ');
            }
        }
        lText += (lText.empty() ? "" : "\n") + lLine;
    }
    return lText;
}

// Accepts one to three digits, a dot and exactly two digits. For "1.29" the dot is at 1 and 4 - 1
// - 1 = 2 characters follow it, so it passes; "1.5" has one and is refused. "1.2.9" is split at
// its first dot and fails because "2.9" has three characters.
bool validFirmwareText(const std::string& vText) {
    const auto lDot = vText.find('.');
    const auto lDigits = [](const std::string& vPart) {
        return !vPart.empty() && vPart.size() <= 3 &&
               std::all_of(vPart.begin(), vPart.end(),
                           [](char vChar) { return vChar >= '0' && vChar <= '9'; });
    };
    return lDot != std::string::npos && lDigits(vText.substr(0, lDot)) &&
           vText.size() - lDot - 1 == 2 && lDigits(vText.substr(lDot + 1));
}

// Loads bricks.conf for both commands and reports a load error itself, so a caller that finds
// vBroken set only has to return its exit code. An empty list with vBroken false means that no
// brick is named there.
std::vector<NamedBrick> configuredBricks(const CommandContext& vContext, bool& vBroken) {
    std::string lError;
    auto lBricks = loadNamedBricks(lError);
    vBroken = !lError.empty();
    if (vBroken) {
        reportError(vContext, lError);
    }
    return lBricks;
}

} // namespace

// Starts from the configured bricks, which are all kept in their order, and adds found ones behind
// them unless lAdd sees the URI already there.
std::vector<NamedBrick> fleetBricks(const SystemView& vView,
                                    const std::vector<NamedBrick>& vConfigured) {
    std::vector<NamedBrick> lBricks = vConfigured;
    const auto lAdd = [&lBricks](const std::string& vUri, const std::string& vAlias) {
        for (const auto& lBrick : lBricks) {
            if (lowerCase(lBrick.uri) == lowerCase(vUri) ||
                (!vAlias.empty() && lowerCase(lBrick.uri) == lowerCase(vAlias))) {
                return;
            }
        }
        // The empty name marks a brick that isn't in bricks.conf: its name is not checked and the
        // report shows none.
        lBricks.push_back({"", vUri});
    };
    for (const auto& lBrick : findUsbBricks(vView.system)) {
        if (vView.mayOpen(vView.system.at(lBrick.node))) {
            lAdd("usb://" + lBrick.serial, "");
        }
    }
    // Paired bricks are listed only when an adapter is present, since without one they could not
    // be reached and would each show as a failure.
    if (!findBluetoothAdapters(vView.system).empty()) {
        for (const auto& lBrick : findPairedBricks(vView.system)) {
            lAdd("bt://" + lBrick.address, "bt://" + lBrick.name);
        }
    }
    return lBricks;
}

int runFleetCommand(const FleetOptions& vOptions, const SystemView& vView,
                    const CommandContext& vContext) {
    // Settled before any brick is contacted, so a usage error costs no waiting.
    if (vOptions.csv && vContext.options.json) {
        reportError(vContext, "--csv and --json each choose the output; give one of them");
        return kExitUsage;
    }
    bool lBroken = false;
    auto lBricks = fleetBricks(vView, configuredBricks(vContext, lBroken));
    // lBroken was set while the arguments of fleetBricks() were evaluated. A configuration that
    // failed to load stops the command here rather than letting it report on part of the class.
    if (lBroken) {
        return kExitFailed;
    }
    // The brick --link or OSTREL_LINK names belongs to the class too, as for doctor.
    if (!vContext.options.link.empty() || std::getenv("OSTREL_LINK") != nullptr) {
        std::string lError;
        const std::string lUri = chooseLink(vContext.options, lError);
        if (lUri.empty()) {
            reportError(vContext, lError);
            return kExitUsage;
        }
        // The chosen link may point at a brick that is already listed; it then keeps that row,
        // along with any configured name, instead of getting a second one.
        const bool lKnown = std::any_of(lBricks.begin(), lBricks.end(), [&](const auto& vBrick) {
            return lowerCase(vBrick.uri) == lowerCase(lUri);
        });
        if (!lKnown) {
            lBricks.push_back({"", lUri});
        }
    }
    if (lBricks.empty()) {
        reportError(vContext, "no brick to check: none is named in " +
                                  (namedBricksPath().empty() ? "bricks.conf" : namedBricksPath()) +
                                  " and none is plugged in or paired (see ostrel list)");
        return kExitNoBrick;
    }
    // Sized in full before the threads start. Each task assigns only its own element and the
    // vector never grows meanwhile, which is what makes the unlocked writes sound.
    std::vector<BrickCheck> lChecks(lBricks.size());
    inLanes(lBricks, [&](std::size_t vIndex) {
        lChecks[vIndex] = checkBrick(vContext, lBricks[vIndex], vOptions);
    });

    bool lAllWell = true;
    nlohmann::ordered_json lJson = nlohmann::ordered_json::array();
    std::vector<std::vector<std::string>> lRows{
        {"NAME", "LINK", "ANSWERS", "BRICK NAME", "BATTERY", "FIRMWARE", "FREE FLASH", "WARNINGS"}};
    std::string lCsv = "name,uri,reachable,brick_name,millivolts,firmware,free_flash,warnings";
    // Builds the JSON, the table rows and the CSV side by side from the same check, so a new
    // column has to be added to all three, and in both branches below.
    for (std::size_t lIndex = 0; lIndex < lBricks.size(); ++lIndex) {
        const NamedBrick& lBrick = lBricks[lIndex];
        const BrickCheck& lCheck = lChecks[lIndex];
        lAllWell = lAllWell && lCheck.reachable && lCheck.warnings.empty();
        // A brick without a configured name shows as "-" in the table, null in the JSON and an
        // empty field in the CSV.
        const std::string lName = lBrick.name.empty() ? "-" : lBrick.name;
        nlohmann::ordered_json lEntry{{"name", lBrick.name.empty() ? nlohmann::ordered_json()
                                                                   : nlohmann::ordered_json(lName)},
                                      {"uri", lBrick.uri},
                                      {"reachable", lCheck.reachable}};
        if (!lCheck.reachable) {
            lEntry["error"] = lCheck.error;
            lRows.push_back({lName, lBrick.uri, "no", "-", "-", "-", "-", lCheck.error});
            // The five commas after false leave brick_name, millivolts, firmware and free_flash
            // empty and put the error in the eighth column, under warnings.
            lCsv += "\n" + csvField(lBrick.name) + "," + csvField(lBrick.uri) + ",false,,,,," +
                    csvField(lCheck.error);
        } else {
            lEntry["brick_name"] = lCheck.brickName;
            lEntry["millivolts"] = lCheck.millivolts;
            lEntry["firmware"] = lCheck.firmware;
            lEntry["free_flash"] = lCheck.freeFlash;
            lRows.push_back({lName, lBrick.uri, "yes", lCheck.brickName,
                             std::to_string(lCheck.millivolts) + " mV", lCheck.firmware,
                             std::to_string(lCheck.freeFlash) + " B",
                             lCheck.warnings.empty() ? "-" : joinedWords(lCheck.warnings)});
            // Only the free texts go through csvField(); the numbers and the firmware version
            // consist of digits, a sign or a dot and never need quotes.
            lCsv += "\n" + csvField(lBrick.name) + "," + csvField(lBrick.uri) + ",true," +
                    csvField(lCheck.brickName) + "," + std::to_string(lCheck.millivolts) + "," +
                    lCheck.firmware + "," + std::to_string(lCheck.freeFlash) + "," +
                    csvField(joinedWords(lCheck.warnings));
        }
        // Written for an unreachable brick too, as an empty array, so a reader of the JSON finds
        // the key in every entry.
        lEntry["warnings"] = lCheck.warnings;
        lJson.push_back(lEntry);
    }
    // CSV is written straight to the output, and the JSON and table built above go unused;
    // otherwise writeResult() gets both forms.
    if (vOptions.csv) {
        vContext.out << terminalText(lCsv) << "\n";
    } else {
        writeResult(vContext,
                    JsonObject()
                        .add("bricks", lJson)
                        .addNumber("low_millivolts", vOptions.lowMillivolts)
                        .addText("firmware", vOptions.firmware),
                    table(lRows));
    }
    return lAllWell ? kExitOk : kExitFailed;
}

// Works from bricks.conf alone, since only a brick listed there has a name to be given. Each brick
// is read, renamed if needed and read again.
int runFleetRename(const CommandContext& vContext) {
    bool lBroken = false;
    const auto lBricks = configuredBricks(vContext, lBroken);
    if (lBroken) {
        return kExitFailed;
    }
    if (lBricks.empty()) {
        reportError(vContext, "bricks.conf names no brick to rename (" +
                                  (namedBricksPath().empty() ? "bricks.conf" : namedBricksPath()) +
                                  ": [NAME] then link = URI for each)");
        return kExitNoBrick;
    }
    // The outcome for one brick: was is the name it had before, and an empty error means it now
    // has the configured one.
    struct Renamed {
        std::string was;
        std::string error;
    };
    std::vector<Renamed> lResults(lBricks.size());
    inLanes(lBricks, [&](std::size_t vIndex) {
        const NamedBrick& lBrick = lBricks[vIndex];
        Renamed& lResult = lResults[vIndex];
        // Checked before the link is opened, so a name that can't fit leaves the brick untouched.
        // The other bricks are still renamed.
        if (utf8Characters(lBrick.name) > kMaxNameCharacters) {
            lResult.error = "the name is longer than the 15 characters a brick keeps";
            return;
        }
        Ostrel::Block lBlock;
        traceIfAsked(vContext, *lBlock.getCommunication());
        if (!lBlock.getCommunication()->openUri(lBrick.linkUri())) {
            lResult.error = failure(lBlock);
            return;
        }
        lBlock.getName(lResult.was);
        // Stores the failure, then stops on either of two grounds: the name could not be read, or
        // it is already right and needs no write.
        if (lResult.error = failure(lBlock); !lResult.error.empty() || lResult.was == lBrick.name) {
            return;
        }
        // The outcome of the write is not looked at by itself, because the next request replaces
        // it. Reading the name back covers it: a name that was not taken, or was changed by the
        // brick, differs from the configured one and becomes the error.
        lBlock.setName(lBrick.name);
        std::string lNow;
        lBlock.getName(lNow);
        lResult.error = failure(lBlock);
        if (lResult.error.empty() && lNow != lBrick.name) {
            lResult.error = "the brick took the name as " + lNow;
        }
    });

    bool lAllDone = true;
    nlohmann::ordered_json lJson = nlohmann::ordered_json::array();
    std::vector<std::vector<std::string>> lRows{{"NAME", "LINK", "RESULT"}};
    for (std::size_t lIndex = 0; lIndex < lBricks.size(); ++lIndex) {
        const NamedBrick& lBrick = lBricks[lIndex];
        const Renamed& lResult = lResults[lIndex];
        lAllDone = lAllDone && lResult.error.empty();
        nlohmann::ordered_json lEntry{{"name", lBrick.name}, {"uri", lBrick.uri}};
        std::string lText;
        if (!lResult.error.empty()) {
            lEntry["error"] = lResult.error;
            lText = "not renamed: " + lResult.error;
        } else {
            lEntry["was"] = lResult.was;
            // False for a brick that already had the name, which still counts as success.
            lEntry["renamed"] = lResult.was != lBrick.name;
            lText = lResult.was == lBrick.name ? "already named so" : "renamed from " + lResult.was;
        }
        lJson.push_back(lEntry);
        lRows.push_back({lBrick.name, lBrick.uri, lText});
    }
    writeResult(vContext, JsonObject().add("bricks", lJson), table(lRows));
    return lAllDone ? kExitOk : kExitFailed;
}

// Registers the command and its rename subcommand with the parser. Nothing runs yet; the callbacks
// keep references to vContext and vExitCode, so both have to outlive the parsing.
void setupFleetCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // The options are shared because parsing happens after this function has returned: the parser
    // writes into them through references, and the callback's copy of the pointer keeps them
    // alive.
    auto lOptions = std::make_shared<FleetOptions>();
    auto* lCommand = vApp.add_subcommand(
        "fleet", "Check every brick of a class at once: whether it answers, its name, battery, "
                 "firmware and free flash");
    lCommand
        ->add_option("--low", lOptions->lowMillivolts,
                     "Warn about a battery under this many mV (default 6500)")
        ->check(CLI::Range(0, 65535));
    lCommand
        ->add_option("--firmware", lOptions->firmware,
                     "The firmware version every brick should have (default 1.29)")
        ->check(CLI::Validator(
            [](const std::string& vText) {
                // For a CLI11 validator an empty text means the value is accepted, and any other
                // text is the error shown.
                return validFirmwareText(vText) ? "" : "a version is MAJOR.MINOR, e.g. 1.29";
            },
            "MAJOR.MINOR", "firmware version"));
    lCommand->add_flag("--csv", lOptions->csv, "Comma-separated values, one brick a line");
    lCommand->footer(
        "The bricks are those named in bricks.conf (in ~/.config/ostrel or\n"
        "$XDG_CONFIG_HOME/ostrel), those plugged in or paired, and the --link or\n"
        "OSTREL_LINK brick. Exit 0 when every brick\n"
        "answered with nothing to warn about, 1 when one did not or warned, 3 when there\n"
        "is no brick to check.\n"
        "Examples:\n  ostrel fleet\n  ostrel fleet --low 7000 --firmware 1.31\n"
        "  ostrel fleet --csv > bricks.csv\n  ostrel fleet rename");
    // CLI11 runs a parent command's callback even when a subcommand was given. Without this test,
    // "fleet rename" would go on to check the whole class and overwrite the exit code of the
    // renaming.
    lCommand->callback([lOptions, lCommand, &vContext, &vExitCode] {
        if (lCommand->get_subcommands().empty()) {
            vExitCode = runFleetCommand(*lOptions, thisSystem(), vContext);
        }
    });
    auto* lRename =
        lCommand->add_subcommand("rename", "Give every brick in bricks.conf the name it has there");
    lRename->footer("A brick keeps a name of at most 15 characters.\n"
                    "Examples:\n  ostrel fleet rename\n  ostrel fleet rename --json");
    lRename->callback([&vContext, &vExitCode] { vExitCode = runFleetRename(vContext); });
}

} // namespace Cli
