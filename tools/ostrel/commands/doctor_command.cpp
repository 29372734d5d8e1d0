/*
 * Looks for bricks over USB, Bluetooth and serial ports and at links given by name, and says what
 * stands in the way of those that cannot be used. Both commands work from a SystemView, where an
 * unset search function or a false deviceFiles means that the search is not made. The doctor
 * command collects text, problems and links to try side by side, then connects to each link and
 * derives its exit code from what answered. The list command builds its entries from the same
 * searches and connects only to links they did not turn up. Each writes its result once, at the
 * end.
 */
#include "commands/doctor_command.h"

#include "support/brick_connection.h"
#include "support/command_output.h"
#include "support/named_bricks.h"
#include "support/suggestion.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace Cli {
namespace {

// The single quotes carry the rule's double quotes through the shell, and sudo stands before tee
// because a plain redirection would be opened with the user's own rights. The reload and trigger
// apply the rule to devices already plugged in.
constexpr char kRuleFix[] =
    "echo 'SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0694\", ATTRS{idProduct}==\"0002\", "
    "MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"' | sudo tee "
    "/etc/udev/rules.d/70-ostrel-nxt.rules && sudo udevadm control --reload-rules && "
    "sudo udevadm trigger";

// A build with both macros set gives tcp, usb, bt, serial, sim; one with neither gives tcp,
// serial, sim.
std::vector<std::string> linksBuilt() {
    std::vector<std::string> lLinks{"tcp"};
#if OSTREL_HAVE_USB
    lLinks.push_back("usb");
#endif
#if OSTREL_HAVE_BLUETOOTH
    lLinks.push_back("bt");
#endif
    lLinks.insert(lLinks.end(), {"serial", "sim"});
    return lLinks;
}

bool inGroup(const SystemView& vView, const std::string& vGroup) {
    return std::find(vView.groups.begin(), vView.groups.end(), vGroup) != vView.groups.end();
}

// Why this user may not open a brick's node, and the fix.
std::pair<std::string, std::string> whyNoAccess(const SystemView& vView) {
    // The order matters: without a rule, group membership is no help, and only when both rule and
    // group are there is the device itself left as the cause. A new group counts from the next
    // login, hence the advice to log in again.
    if (findBrickRules(vView.system).empty()) {
        return {"no udev rule gives access to NXT bricks", kRuleFix};
    }
    if (!inGroup(vView, "plugdev")) {
        return {"the udev rule gives access to the user at the console (uaccess) and to the "
                "group plugdev; this user is neither",
                "sudo usermod -aG plugdev $USER, then log in again (or log in at the console)"};
    }
    return {"the rule has not reached this device yet",
            "unplug the brick and plug it in again (or: sudo udevadm trigger)"};
}

// What one attempt to connect gave. Callers take an empty error as success; millivolts is -1 after
// a failure.
struct Reached {
    std::string uri;
    int millivolts = -1;
    std::string error;
};

// Uses a Block of its own and not connectBrick(), so that a failure comes back as text to list
// among the findings and the remaining links can still be tried. The Block goes away on return,
// before the caller tries the next link.
Reached reach(const CommandContext& vContext, const std::string& vUri) {
    Reached lReached{vUri, -1, ""};
    Ostrel::Block lBlock;
    const auto lCommunication = lBlock.getCommunication();
    traceIfAsked(vContext, *lCommunication);
    if (lCommunication->openUri(vUri)) {
        lReached.millivolts = lBlock.getBatteryLevel();
    }
    // One check serves both steps: the outcome is that of opening the link if this failed,
    // otherwise that of the battery request. The reading is reset so that a failed request leaves
    // no number behind.
    if (!lCommunication->lastOutcome().ok()) {
        lReached.error = lCommunication->lastOutcome().message;
        lReached.millivolts = -1;
    }
    return lReached;
}

// An unset function gives an empty list, which looks the same as finding no ports;
// runDoctorCommand() therefore tests the function itself before it writes about COM ports.
std::vector<std::string> serialPortsOf(const SystemView& vView) {
    return vView.serialPorts ? vView.serialPorts() : std::vector<std::string>{};
}

std::vector<Comm::UsbBrickFound> usbBricksOf(const SystemView& vView) {
    return vView.usbBricks ? vView.usbBricks() : std::vector<Comm::UsbBrickFound>{};
}

// Why usb:// cannot open a brick the USB link found, and the fix; nothing for a usable one.
std::pair<std::string, std::string> whyNotOpened(const Comm::UsbBrickFound& vBrick) {
    if (vBrick.usable) {
        return {};
    }
    // A wrong driver has a fix of its own, binding WinUSB; for other causes the advice is to free
    // the brick or plug it in again.
    if (vBrick.otherDriver) {
        return {"usb:// needs the WinUSB driver (" + vBrick.why + ")",
                "bind WinUSB to it once, e.g. with Zadig (docs/windows.md, USB and WinUSB)"};
    }
    return {vBrick.why, "close the program that uses it, or unplug the brick and plug it in again"};
}

// The separator is added only once lText holds something, so "usb" and "sim" with ", " give "usb,
// sim", an empty list gives "", and an empty first word gets no separator after it.
std::string joined(const std::vector<std::string>& vWords, const char* vSeparator) {
    std::string lText;
    for (const auto& lWord : vWords) {
        lText += (lText.empty() ? "" : vSeparator) + lWord;
    }
    return lText;
}

} // namespace

// Makes the searches first and connects afterwards. lText is the report for people, while
// lReachable and lProblems decide the exit code, so a new check that should count as a fault has
// to add to lProblems as well as to lText. The fixes are printed, not run.
int runDoctorCommand(const SystemView& vView, const CommandContext& vContext) {
    std::vector<std::string> lText;
    std::vector<std::string> lProblems;
    std::vector<std::string> lToReach;
    nlohmann::ordered_json lUsb = nlohmann::ordered_json::array();
    const auto lLinks = linksBuilt();
    lText.push_back("links in this build: " + joined(lLinks, ", "));
    lText.insert(lText.end(), vView.notLookedFor.begin(), vView.notLookedFor.end());

    const auto lAddUsb = [&](const std::string& vSerial, const std::string& vWhere, bool vAccess,
                             const std::string& vState,
                             const std::pair<std::string, std::string>& vWhy) {
        nlohmann::ordered_json lEntry{{"serial", vSerial}, {"node", vWhere}, {"access", vAccess}};
        lText.push_back("USB: brick " + (vSerial.empty() ? "" : vSerial + " ") + "at " + vWhere +
                        ", " + vState);
        if (vAccess) {
            lToReach.push_back("usb://" + vSerial);
        } else {
            lEntry["problem"] = vWhy.first;
            lEntry["fix"] = vWhy.second;
            lText.push_back("  why: " + vWhy.first);
            lText.push_back("  fix: " + vWhy.second);
            lProblems.push_back("USB brick " + (vSerial.empty() ? "at " + vWhere : vSerial) + ": " +
                                vWhy.first);
        }
        lUsb.push_back(lEntry);
    };
    const auto lBricks = vView.deviceFiles ? findUsbBricks(vView.system) : UsbBricks{};
    const auto lFoundByLink = usbBricksOf(vView);
    // Nothing is said when neither search was made, since finding no brick would then prove
    // nothing.
    if (lBricks.empty() && lFoundByLink.empty() && (vView.deviceFiles || vView.usbBricks)) {
        lText.emplace_back("USB: no NXT brick on the bus (is it plugged in and switched on?)");
    }
    for (const auto& lBrick : lBricks) {
        const bool lAccess = vView.mayOpen(vView.system.at(lBrick.node));
        lAddUsb(lBrick.serial, lBrick.node, lAccess,
                lAccess ? "this user may open it" : "this user may not open it",
                lAccess ? std::pair<std::string, std::string>() : whyNoAccess(vView));
    }
    // The states are told apart in the same order as in whyNotOpened(), so the state and the cause
    // shown for a brick agree.
    for (const auto& lBrick : lFoundByLink) {
        lAddUsb(lBrick.serial, "USB device " + lBrick.where, lBrick.usable,
                lBrick.usable        ? "usb:// can open it"
                : lBrick.otherDriver ? "not bound to WinUSB"
                                     : "cannot be opened now",
                whyNotOpened(lBrick));
    }

    nlohmann::ordered_json lAdapters = nlohmann::ordered_json::array();
    const auto lFound =
        vView.deviceFiles ? findBluetoothAdapters(vView.system) : BluetoothAdapters{};
    if (lFound.empty() && vView.deviceFiles) {
        lText.emplace_back("Bluetooth: no adapter (USB bricks and the virtual brick need none)");
    }
    for (const auto& lAdapter : lFound) {
        // 1 powered, 0 not, -1 not known.
        const std::optional<bool> lAsked =
            vView.adapterPowered ? vView.adapterPowered(lAdapter.name) : std::nullopt;
        const int lPowered = lAsked.has_value() ? static_cast<int>(*lAsked) : -1;
        // A default-made JSON value is null, so an unknown power state is written as null and not
        // as false; in the text it adds nothing.
        lAdapters.push_back({{"name", lAdapter.name},
                             {"blocked", lAdapter.blocked},
                             {"powered", lPowered < 0 ? nlohmann::ordered_json()
                                                      : nlohmann::ordered_json(lPowered == 1)}});
        lText.push_back("Bluetooth: adapter " + lAdapter.name +
                        (lAdapter.blocked ? ", switched off by rfkill"
                         : lPowered == 0  ? ", powered off"
                         : lPowered == 1  ? ", powered on"
                                          : ""));
        // Blocked is tested before powered off because an adapter that rfkill holds cannot be
        // powered on; each adapter thus gets one fix, the one to do first.
        if (lAdapter.blocked) {
            lText.emplace_back("  fix: rfkill unblock bluetooth");
            lProblems.push_back("Bluetooth adapter " + lAdapter.name + " is switched off");
        } else if (lPowered == 0) {
            lText.emplace_back("  fix: bluetoothctl power on");
            lProblems.push_back("Bluetooth adapter " + lAdapter.name + " is powered off");
        }
    }
    // Both are looked up even without an adapter because the JSON carries them in any case; the
    // text speaks of them only when an adapter was found.
    const bool lService = isRunning(vView.system, "bluetoothd");
    const bool lRfcommTool = hasProgram(vView.system, "rfcomm");
    if (!lFound.empty()) {
        lText.push_back(std::string("Bluetooth service: ") +
                        (lService ? "running" : "not running"));
        if (!lService) {
            lText.emplace_back("  fix: sudo systemctl enable --now bluetooth");
            lProblems.emplace_back("the Bluetooth service (bluetoothd) is not running");
        }
    }
    nlohmann::ordered_json lPaired = nlohmann::ordered_json::array();
    for (const auto& lBrick : findPairedBricks(vView.system)) {
        // The JSON library turns a braced list of name and value pairs into an object, so each
        // brick adds one object to the array.
        lPaired.push_back({{"address", lBrick.address}, {"name", lBrick.name}});
        lText.push_back("Bluetooth: paired brick " + lBrick.name + " " + lBrick.address +
                        " (bt://" + lBrick.address + ")");
    }
    // Pairings this user may not read also come out as an empty list, so the two cases are
    // separated before advising to pair a brick that may be paired already.
    if (!lFound.empty() && lPaired.empty()) {
        lText.emplace_back(
            mayReadPairings(vView.system)
                ? "Bluetooth: no brick paired; pair it once: bluetoothctl, then `scan on` and "
                  "`pair 00:16:53:…` (PIN 1234 on the brick)"
                : "Bluetooth: the pairings are readable by root only (sudo ostrel doctor shows "
                  "them)");
    }
    const auto lRfcomm = findRfcommDevices(vView.system);
    if (!lRfcomm.empty()) {
        lText.push_back("rfcomm bindings: " + joined(lRfcomm, ", ") + " (serial://" +
                        lRfcomm.front() + ")");
    } else if (!lFound.empty()) {
        lText.emplace_back("rfcomm bindings: none (only tools that need a serial port need one)");
    }
    if (!lFound.empty() && !lRfcommTool) {
        lText.emplace_back("rfcomm tool: not installed (current BlueZ leaves it out or packs it "
                           "apart); bt://NAME needs no binding: ostrel --link bt://NXT info");
    }

    const auto lSerialPorts = serialPortsOf(vView);
    if (vView.serialPorts) {
        lText.push_back(lSerialPorts.empty()
                            ? "COM ports: none (a brick paired over Bluetooth gets an outgoing one)"
                            : "COM ports: " + joined(lSerialPorts, ", ") + " (serial://" +
                                  lSerialPorts.back() +
                                  "; a brick paired over Bluetooth has an outgoing one)");
    }

    std::string lLinkError;
    if (!vContext.options.link.empty() || std::getenv("OSTREL_LINK") != nullptr) {
        const std::string lUri = chooseLink(vContext.options, lLinkError);
        if (!lUri.empty()) {
            lToReach.push_back(lUri);
        } else {
            lProblems.push_back(lLinkError);
            lText.push_back("link: " + lLinkError);
        }
    }
    nlohmann::ordered_json lReachable = nlohmann::ordered_json::array();
    for (const auto& lUri : lToReach) {
        const Reached lReached = reach(vContext, lUri);
        // A brick that does not answer becomes a problem, but the remaining links are still tried.
        if (!lReached.error.empty()) {
            lText.push_back("brick at " + lUri + ": " + lReached.error);
            lProblems.push_back(lUri + ": " + lReached.error);
            continue;
        }
        // A low battery is a warning only: the brick still counts as reachable and nothing is
        // added to lProblems.
        const bool lLow = lReached.millivolts < kLowBatteryMillivolts;
        lReachable.push_back({{"uri", lUri}, {"millivolts", lReached.millivolts}, {"low", lLow}});
        lText.push_back("brick at " + lUri + ": battery " + std::to_string(lReached.millivolts) +
                        " mV" + (lLow ? "; warning: low battery, replace or charge it soon" : ""));
    }

    const int lExitCode = !lReachable.empty()  ? kExitOk
                          : !lProblems.empty() ? kExitFailed
                                               : kExitNoBrick;
    if (lReachable.empty()) {
        lText.push_back(virtualBrickHint());
    }
    writeResult(vContext,
                JsonObject()
                    .add("links", lLinks)
                    .add("usb", lUsb)
                    .add("rules", findBrickRules(vView.system))
                    .add("adapters", lAdapters)
                    .addFlag("bluetooth_service", lService)
                    .add("paired", lPaired)
                    .add("rfcomm", lRfcomm)
                    .addFlag("rfcomm_tool", lRfcommTool)
                    .add("serial_ports", lSerialPorts)
                    .add("reachable", lReachable)
                    .add("problems", lProblems),
                joined(lText, "\n"));
    return lExitCode;
}

int runListCommand(const SystemView& vView, const CommandContext& vContext) {
    std::string lConfigError;
    const auto lNamed = loadNamedBricks(lConfigError);
    // A fault in bricks.conf is reported but does not end the command, which goes on with the
    // names it was given and does not change its exit code for it.
    if (!lConfigError.empty()) {
        reportError(vContext, lConfigError);
    }
    nlohmann::ordered_json lBricks = nlohmann::ordered_json::array();
    std::vector<std::string> lLines;
    const auto lAdd = [&](const std::string& vUri, const std::string& vWhat) {
        std::vector<std::string> lNames;
        for (const auto& lBrick : lNamed) {
            // Letter case is ignored, so an address written differently in bricks.conf still finds
            // its name. Several names may share one URI, and all of them are shown.
            if (lowerCase(lBrick.uri) == lowerCase(vUri)) {
                lNames.push_back(lBrick.name);
            }
        }
        lBricks.push_back({{"uri", vUri}, {"what", vWhat}, {"names", lNames}});
        lLines.push_back(vUri + "  " + vWhat +
                         (lNames.empty() ? "" : "  (" + joined(lNames, ", ") + ")"));
    };
    for (const auto& lBrick : vView.deviceFiles ? findUsbBricks(vView.system) : UsbBricks{}) {
        lAdd("usb://" + lBrick.serial,
             "USB brick" + std::string(vView.mayOpen(vView.system.at(lBrick.node))
                                           ? ""
                                           : ", no permission (see ostrel doctor)"));
    }
    for (const auto& lBrick : usbBricksOf(vView)) {
        const std::string lWhy =
            lBrick.otherDriver ? ", not bound to WinUSB" : ", cannot be opened now";
        lAdd("usb://" + lBrick.serial, lBrick.usable ? "USB brick"
                                                     : "USB brick at USB device " + lBrick.where +
                                                           lWhy + " (see ostrel doctor)");
    }
    // Without an adapter a stored pairing is of no use, so paired bricks are left out here, though
    // the doctor command shows them regardless. Those with a name in bricks.conf then appear as
    // not seen.
    const bool lAdapter = vView.deviceFiles && !findBluetoothAdapters(vView.system).empty();
    if (lAdapter) {
        for (const auto& lBrick : findPairedBricks(vView.system)) {
            lAdd("bt://" + lBrick.address, "Bluetooth brick " + lBrick.name + " (paired)");
        }
    }
    for (const auto& lDevice : findRfcommDevices(vView.system)) {
        lAdd("serial://" + lDevice, "rfcomm binding");
    }
    for (const auto& lPort : serialPortsOf(vView)) {
        lAdd("serial://" + lPort, "COM port (a brick paired over Bluetooth has an outgoing one)");
    }
    // lBricks is captured by reference, so each call sees the entries added up to then, including
    // bricks that answered when asked.
    const auto lListed = [&lBricks](const std::string& vUri) {
        return std::any_of(lBricks.begin(), lBricks.end(), [&](const auto& vSeen) {
            return lowerCase(vSeen["uri"].template get<std::string>()) == lowerCase(vUri);
        });
    };
    // No search finds a brick over TCP: the one --link or OSTREL_LINK names, and those
    // bricks.conf names, are asked as fleet asks them.
    std::string lLinkError;
    const bool lLinkGiven = !vContext.options.link.empty() || std::getenv("OSTREL_LINK") != nullptr;
    const std::string lLinkUri = lLinkGiven ? chooseLink(vContext.options, lLinkError) : "";
    // chooseLink() prefers --link, so an empty option means that the value came from the
    // environment.
    const std::string lLinkSource = vContext.options.link.empty() ? "OSTREL_LINK" : "--link";
    if (!lLinkError.empty()) {
        lLines.push_back(lLinkSource + ": " + lLinkError);
    }
    std::vector<std::string> lToAsk;
    if (!lLinkUri.empty() && !lListed(lLinkUri)) {
        lToAsk.push_back(lLinkUri);
    }
    for (const auto& lBrick : lNamed) {
        // rfind() from position 0 tests only the start of the text. The search through lToAsk
        // keeps a URI from being asked twice when two names, or a name and the given link, spell
        // it alike.
        if (lowerCase(lBrick.uri).rfind("tcp://", 0) == 0 && !lListed(lBrick.uri) &&
            std::find(lToAsk.begin(), lToAsk.end(), lBrick.uri) == lToAsk.end()) {
            lToAsk.push_back(lBrick.uri);
        }
    }
    for (const std::string& lUri : lToAsk) {
        const Reached lReached = reach(vContext, lUri);
        const std::string lWhose = lUri == lLinkUri ? ", named by " + lLinkSource : "";
        if (lReached.error.empty()) {
            lAdd(lUri, "brick answering, battery " + std::to_string(lReached.millivolts) + " mV" +
                           lWhose);
        } else if (lUri == lLinkUri) {
            lLines.push_back(lUri + "  named by " + lLinkSource +
                             ", not reached: " + lReached.error);
        }
    }
    lLines.insert(lLines.end(), vView.notLookedFor.begin(), vView.notLookedFor.end());
    if (!lAdapter && vView.deviceFiles) {
        lLines.emplace_back("(no Bluetooth adapter: only USB bricks can be seen)");
    }
    if (lBricks.empty()) {
        // Pointing at the virtual brick is no help when a link is named already.
        lLines.push_back(lLinkGiven ? std::string("no brick found")
                                    : "no brick found; " + virtualBrickHint());
    }
    // The bricks bricks.conf names that none of the above is: a tcp:// brick, one switched off.
    nlohmann::ordered_json lUnseen = nlohmann::ordered_json::array();
    // These go into "configured" and not into lBricks, so names alone do not count as bricks
    // found: if nothing else turned up, the exit code is still kExitNoBrick.
    for (const auto& lBrick : lNamed) {
        if (!lListed(lBrick.uri)) {
            lUnseen.push_back({{"name", lBrick.name}, {"uri", lBrick.uri}});
            lLines.push_back(lBrick.uri + "  named in bricks.conf, not seen now  (" + lBrick.name +
                             ")");
        }
    }
    writeResult(vContext,
                JsonObject()
                    .add("bricks", lBricks)
                    .addFlag("bluetooth", lAdapter)
                    .add("configured", lUnseen),
                joined(lLines, "\n"));
    // lBricks also holds rfcomm bindings and COM ports, so a single such port gives kExitOk even
    // though nothing has asked whether a brick is behind it.
    return lBricks.empty() ? kExitNoBrick : kExitOk;
}

void setupDoctorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand =
        vApp.add_subcommand("doctor", "Find out why no brick answers, and how to fix it");
    lCommand->footer("Exit 0 when a brick is usable, 3 when none is there, 1 for a set-up\n"
                     "problem (the fix is printed).\n"
                     "Examples:\n  ostrel doctor\n  ostrel doctor --link bt://NXT");
    // thisSystem() is called inside the callback, so the computer is examined only when this
    // subcommand is the one being run.
    lCommand->callback(
        [&vContext, &vExitCode] { vExitCode = runDoctorCommand(thisSystem(), vContext); });
}

void setupListCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto* lCommand = vApp.add_subcommand(
        "list", "List the bricks this computer can see, with their URIs and names");
    lCommand->footer(
        "Names come from bricks.conf in ~/.config/ostrel (or $XDG_CONFIG_HOME/ostrel).\n"
        "Examples:\n  ostrel list\n  ostrel list --json");
    // As with doctor, the view of the system is made when the subcommand runs, not while the
    // commands are being registered.
    lCommand->callback(
        [&vContext, &vExitCode] { vExitCode = runListCommand(thisSystem(), vContext); });
}

} // namespace Cli
