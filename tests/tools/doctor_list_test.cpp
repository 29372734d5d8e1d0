// `ostrel doctor` and `ostrel list` on fake system trees: what they find, what they say is
// wrong and how to fix it, and their exit codes.
#include "cli_run.h"
#include "commands/doctor_command.h"
#include "commands/fleet_command.h"
#include "served_brick.h"
#include "support/named_bricks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A fake root: sys/, dev/, etc/ as a test writes them, removed afterwards.
class FakeSystem {
public:
    // The process id keeps test programs that run at the same time apart, and the counter does the
    // same for several trees within one process.
    FakeSystem() {
        lRoot = fs::temp_directory_path() /
                ("ostrel-system-" + std::to_string(::getpid()) + "-" + std::to_string(++gCount));
        fs::create_directories(lRoot);
    }
    // Removes the whole tree, so a view made from it is of use just as long as this object lives.
    ~FakeSystem() { fs::remove_all(lRoot); }

    // vPath must be relative. With a leading slash, operator/ would drop lRoot and the text would
    // be written to the real system. The parent folders are made first because std::ofstream does
    // not create them, and an existing file is replaced.
    void write(const std::string& vPath, const std::string& vText) {
        const fs::path lPath = lRoot / vPath;
        fs::create_directories(lPath.parent_path());
        std::ofstream(lPath) << vText;
    }
    void plugBrick() {
        const std::string lDevice = "sys/bus/usb/devices/1-2/";
        write(lDevice + "idVendor", "0694\n");
        write(lDevice + "idProduct", "0002\n");
        write(lDevice + "serial", "001653AABBCC\n");
        write(lDevice + "busnum", "1\n");
        write(lDevice + "devnum", "4\n");
        write("dev/bus/usb/001/004", "");
    }
    void installRule() {
        // The ids in the rule are those plugBrick writes; if they differ, the rule no longer
        // applies to the brick.
        write("etc/udev/rules.d/70-nxt.rules", "ATTRS{idVendor}==\"0694\", "
                                               "ATTRS{idProduct}==\"0002\", TAG+=\"uaccess\"\n");
    }

    // An adapter hci0 with the Bluetooth service running.
    void addAdapter() {
        // The adapter and the service are two separate findings: the folder hci0 makes the
        // adapter, and a process whose comm file says bluetoothd makes the service. Tests that
        // want an adapter without the service write the first file alone.
        write("sys/class/bluetooth/hci0/name", "");
        write("proc/412/comm", "bluetoothd\n");
    }

    // Builds what the commands see of the system: files come from the fake root, while the right
    // to open a device and the user's groups are given by the test. That keeps the results the
    // same whoever runs the tests, root included.
    Cli::SystemView view(bool vMayOpen, std::vector<std::string> vGroups = {"users"}) const {
        Cli::SystemView lView;
        lView.system.root = lRoot.string();
        // vMayOpen is captured by value, so the function stays valid after view returns. It gives
        // the same answer for whatever path it is asked about.
        lView.mayOpen = [vMayOpen](const std::string&) { return vMayOpen; };
        lView.groups = std::move(vGroups);
        return lView;
    }
    std::string root() const { return lRoot.string(); }

private:
    // Shared by all instances and raised before use, so the first tree gets 1. It is not atomic,
    // so trees have to be made on one thread.
    static inline int gCount = 0;
    fs::path lRoot;
};

// What a command called directly returned and wrote; the counterpart of CliRun for tests that go
// round the argument parser.
struct CommandRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Calls the command function itself instead of the whole tool, since that is the way to hand it a
// fake SystemView. The options that the parser would fill in are left at their defaults, apart
// from json.
template <typename Command>
CommandRun run(Command vCommand, const Cli::SystemView& vView, bool vJson = false) {
    Cli::GlobalOptions lOptions;
    lOptions.json = vJson;
    std::ostringstream lOut;
    std::ostringstream lErr;
    Cli::Interruption lInterruption;
    Cli::CommandContext lContext{lOptions, lOut, lErr, false, lInterruption};
    const int lExitCode = vCommand(vView, lContext);
    return {lExitCode, lOut.str(), lErr.str()};
}

TEST(DoctorTest, SaysWhyABrickCannotBeOpenedAndHowToFixIt) {
    struct Case {
        const char* what;
        bool rule;
        std::vector<std::string> groups;
        std::string why;
        std::string fix;
    };
    // The same brick that may not be opened, with three different causes. What decides is whether
    // a rule is installed and whether the user is in plugdev, and the advice has to follow from
    // that: install the rule, join the group, or plug the brick in again.
    const Case lCases[] = {
        {"no rule", false, {"users"}, "no udev rule gives access", "sudo udevadm trigger"},
        {"rule, not in plugdev",
         true,
         {"users"},
         "the udev rule gives access to the user at the console (uaccess) and to the group "
         "plugdev; this user is neither",
         "sudo usermod -aG plugdev $USER"},
        {"rule, in plugdev",
         true,
         {"plugdev"},
         "the rule has not reached this device",
         "plug it in again"},
    };
    for (const auto& lCase : lCases) {
        FakeSystem lSystem;
        lSystem.plugBrick();
        if (lCase.rule) {
            lSystem.installRule();
        }
        // The false makes the device refuse to open in all three cases.
        const CommandRun lRun = run(Cli::runDoctorCommand, lSystem.view(false, lCase.groups));
        // A brick that is there but cannot be opened is a problem to fix, hence 1 and not the 3 of
        // a search that finds nothing.
        EXPECT_EQ(lRun.exitCode, 1) << lCase.what;
        EXPECT_NE(lRun.out.find("USB: brick 001653AABBCC at /dev/bus/usb/001/004, this user may "
                                "not open it"),
                  std::string::npos)
            << lRun.out;
        EXPECT_NE(lRun.out.find("why: " + lCase.why), std::string::npos) << lRun.out;
        EXPECT_NE(lRun.out.find("fix: "), std::string::npos) << lRun.out;
        EXPECT_NE(lRun.out.find(lCase.fix), std::string::npos) << lRun.out;
    }
}

TEST(DoctorTest, NoBrickAnywhereExitsWithThree) {
    FakeSystem lSystem;
    lSystem.addAdapter();
    // Both switches are off, so the adapter must be reported as not blocked.
    lSystem.write("sys/class/rfkill/rfkill0/type", "bluetooth\n");
    lSystem.write("sys/class/rfkill/rfkill0/soft", "0\n");
    lSystem.write("sys/class/rfkill/rfkill0/hard", "0\n");
    const CommandRun lRun = run(Cli::runDoctorCommand, lSystem.view(true), true);
    // 3 says that the setup is in order and no brick was found. The empty list of problems below
    // is the other half of that: with a problem in it the exit code would be 1.
    EXPECT_EQ(lRun.exitCode, 3);
    const auto lJson = nlohmann::json::parse(lRun.out);
    EXPECT_EQ(lJson["usb"].size(), 0u);
    EXPECT_EQ(lJson["adapters"][0]["name"], "hci0");
    EXPECT_EQ(lJson["adapters"][0]["blocked"], false);
    EXPECT_EQ(lJson["problems"].size(), 0u);
    // The links depend on more than the fake tree, so just the type is checked.
    EXPECT_TRUE(lJson["links"].is_array());
}

TEST(DoctorTest, AnAdapterSwitchedOffIsASetUpProblem) {
    FakeSystem lSystem;
    lSystem.write("sys/class/bluetooth/hci0/name", "");
    // The entry is number 3 here and 0 in the test above: it has to be recognised by its type, not
    // by its number. There is no file for the hardware switch, and the software switch alone must
    // be enough to report the adapter as blocked.
    lSystem.write("sys/class/rfkill/rfkill3/type", "bluetooth\n");
    lSystem.write("sys/class/rfkill/rfkill3/soft", "1\n");
    const CommandRun lRun = run(Cli::runDoctorCommand, lSystem.view(true));
    EXPECT_EQ(lRun.exitCode, 1);
    EXPECT_NE(lRun.out.find("fix: rfkill unblock bluetooth"), std::string::npos) << lRun.out;
}

TEST(DoctorTest, ChecksTheBluetoothServiceTheAdapterPowerThePairingAndTheRfcommTool) {
    // The field powered is the answer to the question whether the adapter has power, and
    // std::nullopt means that it is not known. The texts in lines must appear as whole lines, and
    // absent must not appear at all.
    struct Case {
        const char* what;
        std::function<void(FakeSystem&)> prepare;
        std::optional<bool> powered;
        int exitCode;
        std::vector<std::string> lines;
        std::string absent;
    };
    // The first two cases exit with 3 and the last two with 1: a missing adapter, a missing rfcomm
    // tool or unreadable pairings are just told, while an adapter without power or a stopped
    // service is a problem with a fix.
    const Case lCases[] = {
        {"no adapter: a clear line, not a failure",
         [](FakeSystem&) {},
         std::nullopt,
         3,
         {"Bluetooth: no adapter (USB bricks and the virtual brick need none)"},
         "rfcomm"},
        {"today's distribution: no rfcomm tool, pairings readable by root only",
         [](FakeSystem& vSystem) { vSystem.addAdapter(); },
         true,
         3,
         {"Bluetooth: adapter hci0, powered on", "Bluetooth service: running",
          "Bluetooth: the pairings are readable by root only (sudo ostrel doctor shows them)",
          "rfcomm tool: not installed (current BlueZ leaves it out or packs it apart); "
          "bt://NAME needs no binding: ostrel --link bt://NXT info"},
         ""},
        {"powered off, nothing paired, rfcomm there",
         [](FakeSystem& vSystem) {
             // This case also writes a settings file below var/lib/bluetooth, so the pairings can
             // be read and found to hold no brick. The case before has no such folder and gets the
             // "readable by root only" line instead.
             vSystem.addAdapter();
             // An empty file is enough, as the tool is looked for and not run. The mode set next
             // makes it executable, and the doctor then has nothing to say about it.
             vSystem.write("usr/bin/rfcomm", "");
             ::chmod((vSystem.root() + "/usr/bin/rfcomm").c_str(), 0755);
             vSystem.write("var/lib/bluetooth/00:1A:7D:00:00:01/settings", "");
         },
         false,
         1,
         {"Bluetooth: adapter hci0, powered off", "  fix: bluetoothctl power on",
          "Bluetooth: no brick paired; pair it once: bluetoothctl, then `scan on` and `pair "
          "00:16:53:…` (PIN 1234 on the brick)"},
         "rfcomm tool"},
        {"the service is not running",
         [](FakeSystem& vSystem) { vSystem.write("sys/class/bluetooth/hci0/name", ""); },
         std::nullopt,
         1,
         {"Bluetooth: adapter hci0", "Bluetooth service: not running",
          "  fix: sudo systemctl enable --now bluetooth"},
         ""},
    };
    for (const auto& lCase : lCases) {
        FakeSystem lSystem;
        lCase.prepare(lSystem);
        Cli::SystemView lView = lSystem.view(true);
        // Capturing lCase by reference is fine because the view is used within this turn of the
        // loop and not after it.
        lView.adapterPowered = [&lCase](const std::string&) { return lCase.powered; };
        const CommandRun lRun = run(Cli::runDoctorCommand, lView);
        EXPECT_EQ(lRun.exitCode, lCase.exitCode) << lCase.what << "\n" << lRun.out;
        for (const auto& lLine : lCase.lines) {
            // The newline put before the output lets the first line match like the others, and the
            // one after lLine keeps a longer line from matching: "adapter hci0" must not be
            // satisfied by "adapter hci0, powered on".
            EXPECT_NE(("\n" + lRun.out).find("\n" + lLine + "\n"), std::string::npos)
                << lCase.what << ": " << lLine << "\n"
                << lRun.out;
        }
        // Some cases name no text that has to be missing, and they skip this check.
        if (!lCase.absent.empty()) {
            EXPECT_EQ(lRun.out.find(lCase.absent), std::string::npos) << lRun.out;
        }
    }
}

TEST(ListTest, WithoutAnAdapterListsUsbBricksWithTheirNames) {
    FakeSystem lSystem;
    const CommandRun lNothing = run(Cli::runListCommand, lSystem.view(true));
    // Nothing found gives 3, as with doctor. The hint at the virtual brick is printed for an empty
    // list.
    EXPECT_EQ(lNothing.exitCode, 3);
    EXPECT_EQ(lNothing.out, "(no Bluetooth adapter: only USB bricks can be seen)\n"
                            "no brick found; no brick at hand? use the virtual one: --link "
                            "sim://, or `ostrel sim` in one terminal and "
                            "OSTREL_LINK=tcp://127.0.0.1:8765 in another\n");

    lSystem.plugBrick();
    // One of the two names belongs to the plugged brick, by its serial, and the other to a brick
    // that cannot be seen without an adapter. The first has to show beside the brick found, the
    // second on a line of its own.
    lSystem.write("config/ostrel/bricks.conf",
                  "# the lab's bricks\n[robbie]\nlink = usb://001653AABBCC\n\n[rover]\n"
                  "link = bt://00:16:53:01:02:03\n");
    // Points the search for ostrel/bricks.conf into the fake tree, in place of the user's own
    // file. Both runs are made before the variable is unset, and the checks follow after that, so
    // a failed check does not leave it set.
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (lSystem.root() + "/config").c_str(), 1), 0);
    const CommandRun lText = run(Cli::runListCommand, lSystem.view(true));
    const CommandRun lJson = run(Cli::runListCommand, lSystem.view(true), true);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(lText.exitCode, 0);
    EXPECT_EQ(lText.out, "usb://001653AABBCC  USB brick  (robbie)\n"
                         "(no Bluetooth adapter: only USB bricks can be seen)\n"
                         "bt://00:16:53:01:02:03  named in bricks.conf, not seen now  (rover)\n");
    // The JSON keeps apart what the text puts into one list: "bricks" holds what was found, with
    // the names given to it, and "configured" the named links that were not seen.
    EXPECT_EQ(lJson.out, "{\"bricks\":[{\"uri\":\"usb://001653AABBCC\",\"what\":\"USB brick\","
                         "\"names\":[\"robbie\"]}],\"bluetooth\":false,\"configured\":"
                         "[{\"name\":\"rover\",\"uri\":\"bt://00:16:53:01:02:03\"}]}\n");
}

// No search finds a brick over TCP: list asks the one OSTREL_LINK names and the tcp:// bricks of
// bricks.conf, as fleet does, and does not point at the virtual brick when a link is named.
TEST(ListTest, AsksTheLinkedAndTheConfiguredTcpBricks) {
    FakeSystem lSystem;
    // Two separate servers, so that the brick from the environment and the one from the file have
    // different links and can be told apart in the output.
    OstrelTest::ServedBrick lLinked;
    OstrelTest::ServedBrick lConfigured;
    // The entry [gone] points at a port where no brick is expected to answer. It must be listed as
    // not seen and must not make the command fail.
    lSystem.write("config/ostrel/bricks.conf",
                  "[lab]\nlink = " + lConfigured.uri() + "\n[gone]\nlink = tcp://127.0.0.1:1\n");
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (lSystem.root() + "/config").c_str(), 1), 0);
    ASSERT_EQ(::setenv("OSTREL_LINK", lLinked.uri().c_str(), 1), 0);
    const CommandRun lBoth = run(Cli::runListCommand, lSystem.view(true));
    // The second run changes just the variable, so the linked brick cannot be reached while the
    // configured one still answers.
    ASSERT_EQ(::setenv("OSTREL_LINK", "tcp://127.0.0.1:1", 1), 0);
    const CommandRun lUnreached = run(Cli::runListCommand, lSystem.view(true));
    ::unsetenv("OSTREL_LINK");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(lBoth.exitCode, 0);
    // The order is part of what is checked: the linked brick, then the configured one that
    // answers, then the note on Bluetooth, and last the name that was not reached.
    EXPECT_EQ(lBoth.out, lLinked.uri() +
                             "  brick answering, battery 7800 mV, named by OSTREL_LINK\n" +
                             lConfigured.uri() + "  brick answering, battery 7800 mV  (lab)\n" +
                             "(no Bluetooth adapter: only USB bricks can be seen)\n"
                             "tcp://127.0.0.1:1  named in bricks.conf, not seen now  (gone)\n");
    EXPECT_EQ(lUnreached.exitCode, 0) << "the configured brick answers";
    EXPECT_NE(lUnreached.out.find(lConfigured.uri() + "  brick answering"), std::string::npos)
        << lUnreached.out;
    // The reason after the colon is left open, since its wording may depend on the system.
    EXPECT_NE(lUnreached.out.find("tcp://127.0.0.1:1  named by OSTREL_LINK, not reached: "),
              std::string::npos)
        << lUnreached.out;
    // The hint at the virtual brick must not appear here, as it does when nothing is found and no
    // link is named.
    EXPECT_EQ(lUnreached.out.find("OSTREL_LINK=tcp://127.0.0.1:8765"), std::string::npos);
}

// Windows: no device files to read, COM ports from the system's list, and the rest said plainly.
TEST(ListTest, WithoutDeviceFilesListsSerialPortsAndSaysWhatWasNotLookedFor) {
    FakeSystem lSystem;
    // Neither is looked at where the system has no device files.
    lSystem.plugBrick();
    lSystem.addAdapter();
    Cli::SystemView lView = lSystem.view(true);
    // Turns off the search through device files, so the brick and the adapter written above must
    // not show up in the results of either command.
    lView.deviceFiles = false;
    lView.serialPorts = [] { return std::vector<std::string>{"COM3", "COM5"}; };
    // The text is given by the view and has to appear unchanged in the output of both commands.
    lView.notLookedFor = {"not looked for here: usb and bt bricks"};

    const CommandRun lList = run(Cli::runListCommand, lView);
    // COM ports are enough for list to exit with 0. Doctor exits with 3 on the same view below, so
    // for it a port alone does not count as a brick.
    EXPECT_EQ(lList.exitCode, 0);
    EXPECT_EQ(lList.out,
              "serial://COM3  COM port (a brick paired over Bluetooth has an outgoing one)\n"
              "serial://COM5  COM port (a brick paired over Bluetooth has an outgoing one)\n"
              "not looked for here: usb and bt bricks\n");

    const CommandRun lDoctor = run(Cli::runDoctorCommand, lView);
    EXPECT_EQ(lDoctor.exitCode, 3);
    // The example link takes COM5, the last of the two ports. The expected text spans two lines,
    // so the note and the ports must follow each other.
    EXPECT_NE(lDoctor.out.find("not looked for here: usb and bt bricks\nCOM ports: COM3, COM5 "
                               "(serial://COM5; a brick paired over Bluetooth has an outgoing "
                               "one)\n"),
              std::string::npos)
        << lDoctor.out;
    EXPECT_EQ(lDoctor.out.find("USB:"), std::string::npos) << lDoctor.out;
    EXPECT_EQ(lDoctor.out.find("Bluetooth:"), std::string::npos) << lDoctor.out;
    const auto lJson = nlohmann::json::parse(run(Cli::runDoctorCommand, lView, true).out);
    // The JSON keeps "usb" and "adapters" as empty lists instead of leaving them out, so a reader
    // need not test for the keys.
    EXPECT_EQ(lJson["serial_ports"], nlohmann::json::array({"COM3", "COM5"}));
    EXPECT_TRUE(lJson["usb"].empty());
    EXPECT_TRUE(lJson["adapters"].empty());

    // An empty list has to be reported as "none", which tells a search without result from one not
    // made.
    lView.serialPorts = [] { return std::vector<std::string>{}; };
    EXPECT_NE(run(Cli::runDoctorCommand, lView).out.find("COM ports: none"), std::string::npos);
}

// Windows: the USB link's own search shows the bricks, with the driver fix for one that
// usb:// cannot open.
TEST(ListTest, WithoutDeviceFilesShowsTheBricksTheUsbLinkFinds) {
    FakeSystem lSystem;
    Cli::SystemView lView = lSystem.view(true);
    lView.deviceFiles = false;
    lView.serialPorts = [] { return std::vector<std::string>{"COM5"}; };
    lView.usbBricks = [] {
        // The first brick is listed with its serial in the link. The second cannot be opened, so
        // it is shown by its place on the bus, 002/001, and its last field is the reason that
        // doctor prints in brackets.
        Comm::UsbBrickFound lBound{"001/004", "001653AABBCC", true, false, ""};
        Comm::UsbBrickFound lOther{"002/001", "", false, true, "its driver is usbccgp"};
        return std::vector<Comm::UsbBrickFound>{lBound, lOther};
    };

    const CommandRun lList = run(Cli::runListCommand, lView);
    EXPECT_EQ(lList.exitCode, 0);
    EXPECT_EQ(lList.out, "usb://001653AABBCC  USB brick\n"
                         "usb://  USB brick at USB device 002/001, not bound to WinUSB (see "
                         "ostrel doctor)\n"
                         "serial://COM5  COM port (a brick paired over Bluetooth has an outgoing "
                         "one)\n");
    const auto lListed = nlohmann::json::parse(run(Cli::runListCommand, lView, true).out);
    EXPECT_EQ(lListed["bricks"][0]["uri"], "usb://001653AABBCC");

    // Only the brick bound to another driver, so that no usb:// brick is tried.
    lView.usbBricks = [] {
        return std::vector<Comm::UsbBrickFound>{
            {"002/001", "", false, true, "its driver is usbccgp"}};
    };
    const CommandRun lDoctor = run(Cli::runDoctorCommand, lView);
    // A brick with the wrong driver counts as a setup problem, like a device file without access,
    // hence 1.
    EXPECT_EQ(lDoctor.exitCode, 1);
    EXPECT_NE(lDoctor.out.find("USB: brick at USB device 002/001, not bound to WinUSB\n"
                               "  why: usb:// needs the WinUSB driver (its driver is usbccgp)\n"
                               "  fix: bind WinUSB to it once, e.g. with Zadig"),
              std::string::npos)
        << lDoctor.out;
    // The same finding appears twice in the JSON: under "usb" with its fix, and under "problems"
    // as one sentence that joins the brick and the cause.
    const auto lJson = nlohmann::json::parse(run(Cli::runDoctorCommand, lView, true).out);
    EXPECT_EQ(lJson["usb"][0]["node"], "USB device 002/001");
    EXPECT_EQ(lJson["usb"][0]["access"], false);
    EXPECT_NE(lJson["usb"][0]["fix"].get<std::string>().find("Zadig"), std::string::npos);
    EXPECT_EQ(lJson["problems"][0],
              "USB brick at USB device 002/001: usb:// needs the WinUSB driver (its driver is "
              "usbccgp)");

    // With the search made and nothing found, the line for USB still appears. That differs from
    // the test above, where no search was given and "USB:" must be missing.
    lView.usbBricks = [] { return std::vector<Comm::UsbBrickFound>{}; };
    EXPECT_NE(run(Cli::runDoctorCommand, lView).out.find("USB: no NXT brick on the bus"),
              std::string::npos);
}

TEST(FleetBricksTest, TakesConfiguredBricksThenTheOthersFound) {
    FakeSystem lSystem;
    lSystem.plugBrick();
    lSystem.write("sys/class/bluetooth/hci0/name", "");
    lSystem.write("var/lib/bluetooth/00:1A:7D:00:00:01/00:16:53:01:02:03/info", "Name=rover\n");
    lSystem.write("var/lib/bluetooth/00:1A:7D:00:00:01/00:16:53:09:09:09/info", "Name=NXT\n");
    // A brick by its class alone (the virtual brick on a controller of its own), and a
    // device that is none.
    lSystem.write("var/lib/bluetooth/00:1A:7D:00:00:01/00:AA:01:00:00:00/info",
                  "[General]\nName=Virtual\nClass=0x000804\n");
    // The class differs from that of the virtual brick above, and neither the name nor the address
    // speaks for a brick, so it must be left out.
    lSystem.write("var/lib/bluetooth/00:1A:7D:00:00:01/00:AA:01:00:00:07/info",
                  "[General]\nName=Phone\nClass=0x5a020c\n");
    const auto lBricks = Cli::fleetBricks(
        lSystem.view(true), {{"robbie", "USB://001653AABBCC"}, {"rover", "bt://Rover"}});
    // Four in all: robbie and rover from the configuration, then the two paired bricks that no
    // entry names. A failed match would give five or more, and the indexes below would point at
    // other bricks.
    ASSERT_EQ(lBricks.size(), 4u);
    EXPECT_EQ(lBricks[2].uri, "bt://00:16:53:09:09:09");
    EXPECT_EQ(lBricks[2].name, "");
    EXPECT_EQ(lBricks[3].uri, "bt://00:AA:01:00:00:00");
    // With no configuration and no right to open the USB brick, the three paired bricks remain.
    // Here rover counts as found, not as configured.
    EXPECT_EQ(Cli::fleetBricks(lSystem.view(false), {}).size(), 3u)
        << "a USB brick it may not open";
}

TEST(NamedBricksTest, ALinkMayBeABrickNameFromBricksConf) {
    FakeSystem lSystem;
    lSystem.write("config/ostrel/bricks.conf", "[Virtual]\nlink = sim://\n");
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (lSystem.root() + "/config").c_str(), 1), 0);
    // These runs go through the whole tool, because the name is resolved from --link and the file
    // is found through the environment. The name is typed in lower case and must still find
    // [Virtual].
    const OstrelTest::CliRun lNamed = OstrelTest::runCli({"battery", "--link", "virtual"});
    const OstrelTest::CliRun lMistyped = OstrelTest::runCli({"battery", "--link", "virtal"});
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(lNamed.exitCode, 0) << lNamed.err;
    // A name that is not known is refused like a bad argument, with 2, and the suggestion uses the
    // spelling of the file.
    EXPECT_EQ(lMistyped.exitCode, 2);
    EXPECT_NE(lMistyped.err.find("did you mean `Virtual`?"), std::string::npos) << lMistyped.err;
}

// A served brick's key may stand on a line of its own or in the link; either way it is kept
// apart from the link shown, and joined to it only to open it.
TEST(NamedBricksTest, AKeyIsKeptApartFromTheLinkShown) {
    // The field uri is what may be shown, and link is what is opened, with the key joined on
    // again.
    struct Case {
        const char* text;
        const char* uri;
        const char* link;
    };
    // The key is given on its own line, first in the query, last in it, alone in it, and not at
    // all. Taking out a key that stands alone removes the question mark too. When it is joined on
    // again it goes to the end, after & if the link has a query and after ? if not, so the first
    // three cases give the same link.
    const Case kCases[] = {
        {"[c]\nlink = tcp://h:1?bt\nkey = abcdefghijkl\n", "tcp://h:1?bt",
         "tcp://h:1?bt&key=abcdefghijkl"},
        {"[c]\nlink = tcp://h:1?key=abcdefghijkl&bt\n", "tcp://h:1?bt",
         "tcp://h:1?bt&key=abcdefghijkl"},
        {"[c]\nlink = tcp://h:1?bt&key=abcdefghijkl\n", "tcp://h:1?bt",
         "tcp://h:1?bt&key=abcdefghijkl"},
        {"[c]\nlink = tcp://h:1?key=abcdefghijkl\n", "tcp://h:1", "tcp://h:1?key=abcdefghijkl"},
        {"[c]\nlink = usb://\n", "usb://", "usb://"},
    };
    for (const Case& lCase : kCases) {
        std::istringstream lText(lCase.text);
        std::string lError;
        const auto lBricks = Cli::readNamedBricks(lText, lError);
        // ASSERT, because the checks below read lBricks[0].
        ASSERT_EQ(lBricks.size(), 1u) << lCase.text;
        EXPECT_EQ(lError, "");
        EXPECT_EQ(lBricks[0].uri, lCase.uri) << lCase.text;
        EXPECT_EQ(lBricks[0].linkUri(), lCase.link) << lCase.text;
    }
}

// A name given twice is an error naming both lines, whatever the case; a stray key line is an
// error that does not show the key.
TEST(NamedBricksTest, ANameGivenTwiceOrAStrayLineIsAnError) {
    // The field bricks is the number of entries still returned along with the error.
    struct Case {
        const char* text;
        std::size_t bricks;
        const char* error;
    };
    const Case kCases[] = {
        {"[robbie]\nlink = usb://\n\n[ROBBIE]\nlink = sim://\n", 1,
         "line 4 names [ROBBIE] again: line 1 has [robbie] (names are the same in either case)"},
        {"key = abcdefghijkl\n", 0,
         "line 1 is neither [NAME] nor link, key, wheel, track, left or right = VALUE under a "
         "[NAME]: ..."},
        {"link = tcp://h:1?key=abcdefghijkl\n", 0,
         "line 1 is neither [NAME] nor link, key, wheel, track, left or right = VALUE under a "
         "[NAME]: link = "
         "tcp://h:1?..."},
    };
    for (const Case& lCase : kCases) {
        std::istringstream lText(lCase.text);
        std::string lError;
        // The call also fills lError, so it has to come before the check of the message.
        EXPECT_EQ(Cli::readNamedBricks(lText, lError).size(), lCase.bricks) << lCase.text;
        EXPECT_EQ(lError, lCase.error);
    }
}

} // namespace
