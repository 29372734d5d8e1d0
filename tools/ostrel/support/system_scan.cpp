/*
 * Reports bricks, adapters, udev rules, programs and processes from directory listings and small
 * text files, read afresh on each call. Missing or unreadable files and directories turn into
 * empty text and empty lists, so the finders pass over them instead of failing. An empty list
 * therefore does not tell "none there" from "not readable"; for the pairings, mayReadPairings()
 * answers that separately. Files are looked up below the SystemRoot, but the device nodes and rule
 * paths handed back leave the root out.
 */
#include "support/system_scan.h"

#include "support/suggestion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Cli {
namespace {

std::vector<std::string> entries(const std::string& vDirectory) {
    std::vector<std::string> lNames;
    DIR* lDirectory = ::opendir(vDirectory.c_str());
    if (lDirectory == nullptr) {
        return lNames;
    }
    while (const dirent* lEntry = ::readdir(lDirectory)) {
        const std::string lName = lEntry->d_name;
        if (lName != "." && lName != "..") {
            lNames.push_back(lName);
        }
    }
    ::closedir(lDirectory);
    // readdir() promises no order; sorting gives the same result for the same files. The order is
    // by character, so hci10 comes before hci2.
    std::sort(lNames.begin(), lNames.end());
    return lNames;
}

// Drops the line end that sysfs and /proc put after a value, so callers can compare the result
// directly. A file that does not open gives an empty string.
std::string firstLine(const std::string& vPath) {
    std::ifstream lFile(vPath);
    std::string lLine;
    std::getline(lFile, lLine);
    return lLine;
}

std::string wholeFile(const std::string& vPath) {
    std::ifstream lFile(vPath);
    std::ostringstream lText;
    lText << lFile.rdbuf();
    return lText.str();
}

} // namespace

std::vector<UsbBrickEntry> findUsbBricks(const SystemRoot& vSystem) {
    std::vector<UsbBrickEntry> lBricks;
    const std::string lDevices = vSystem.at("/sys/bus/usb/devices/");
    for (const auto& lName : entries(lDevices)) {
        const std::string lDevice = lDevices + lName + "/";
        // The ids are compared as the four hex digits sysfs writes. Entries for a device's
        // interfaces, such as 1-1:1.0, have no idVendor file, so they read as empty and are
        // skipped here.
        if (lowerCase(firstLine(lDevice + "idVendor")) != "0694" ||
            firstLine(lDevice + "idProduct") != "0002") {
            continue;
        }
        UsbBrickEntry lBrick;
        lBrick.serial = firstLine(lDevice + "serial");
        // atoi() makes 0 of an empty string, so a brick whose busnum or devnum cannot be read is
        // still listed, with 0 in that place.
        lBrick.bus = std::atoi(firstLine(lDevice + "busnum").c_str());
        lBrick.device = std::atoi(firstLine(lDevice + "devnum").c_str());
        char lNode[64];
        // The node names are padded to three digits: bus 1, device 7 gives /dev/bus/usb/001/007.
        std::snprintf(lNode, sizeof lNode, "/dev/bus/usb/%03d/%03d", lBrick.bus, lBrick.device);
        lBrick.node = lNode;
        lBricks.push_back(lBrick);
    }
    return lBricks;
}

std::vector<std::string> findBrickRules(const SystemRoot& vSystem) {
    std::vector<std::string> lRules;
    for (const char* lDirectory : {"/etc/udev/rules.d/", "/run/udev/rules.d/", "/lib/udev/rules.d/",
                                   "/usr/lib/udev/rules.d/", "/usr/local/lib/udev/rules.d/"}) {
        for (const auto& lName : entries(vSystem.at(lDirectory))) {
            const std::string lText = lowerCase(wholeFile(vSystem.at(lDirectory) + lName));
            // A text search, not a parse of the rules: both ids must occur somewhere in the file,
            // not necessarily in one rule.
            if (lText.find("0694") != std::string::npos &&
                lText.find("0002") != std::string::npos) {
                lRules.push_back(std::string(lDirectory) + lName);
            }
        }
    }
    return lRules;
}

std::vector<BluetoothAdapter> findBluetoothAdapters(const SystemRoot& vSystem) {
    std::vector<BluetoothAdapter> lAdapters;
    for (const auto& lName : entries(vSystem.at("/sys/class/bluetooth/"))) {
        // hci0:11 and the like are connections, not adapters.
        if (lName.find(':') == std::string::npos) {
            lAdapters.push_back({lName, false});
        }
    }
    const std::string lSwitches = vSystem.at("/sys/class/rfkill/");
    // The adapters must be listed before this loop, because a blocked Bluetooth switch, soft or
    // hard, marks the entries already in the list.
    for (const auto& lSwitch : entries(lSwitches)) {
        const std::string lPath = lSwitches + lSwitch + "/";
        if (firstLine(lPath + "type") == "bluetooth" &&
            (firstLine(lPath + "soft") == "1" || firstLine(lPath + "hard") == "1")) {
            for (auto& lAdapter : lAdapters) {
                lAdapter.blocked = true;
            }
        }
    }
    return lAdapters;
}

std::vector<PairedBrick> findPairedBricks(const SystemRoot& vSystem) {
    // An NXT's class of device (major class toy, minor class robot), as the links know a brick
    // whose address is not LEGO's: the virtual brick on a controller of its own.
    constexpr unsigned long kDeviceClassMask = 0x001FFC;
    // The mask keeps bits 2 to 12, the major and minor class, and drops the service bits above
    // them: 0x240804 masked is 0x000804, so it matches.
    constexpr unsigned long kToyRobot = 0x000804;
    std::vector<PairedBrick> lBricks;
    const std::string lStore = vSystem.at("/var/lib/bluetooth/");
    for (const auto& lAdapter : entries(lStore)) {
        for (const auto& lDevice : entries(lStore + lAdapter)) {
            // Entries without an info file, such as an adapter's settings, yield no lines here.
            // The name then stays empty and only the address prefix can still admit the entry.
            std::ifstream lInfo(lStore + lAdapter + "/" + lDevice + "/info");
            PairedBrick lBrick{lDevice, ""};
            bool lBrickClass = false;
            for (std::string lLine; std::getline(lInfo, lLine);) {
                if (lLine.rfind("Name=", 0) == 0) {
                    lBrick.name = lLine.substr(5);
                } else if (lLine.rfind("Class=", 0) == 0) {
                    // Skips the six characters of "Class="; base 16 also accepts a leading 0x, so
                    // "Class=0x000804" is read as 0x804.
                    const unsigned long lClass = std::strtoul(lLine.c_str() + 6, nullptr, 16);
                    lBrickClass = (lClass & kDeviceClassMask) == kToyRobot;
                }
            }
            if (lDevice.rfind("00:16:53", 0) == 0 || lBrickClass) {
                lBricks.push_back(lBrick);
            }
        }
    }
    return lBricks;
}

std::vector<std::string> findRfcommDevices(const SystemRoot& vSystem) {
    std::vector<std::string> lDevices;
    for (const auto& lName : entries(vSystem.at("/dev/"))) {
        if (lName.rfind("rfcomm", 0) == 0) {
            lDevices.push_back("/dev/" + lName);
        }
    }
    return lDevices;
}

bool mayReadPairings(const SystemRoot& vSystem) {
    // Opening the directory is the test itself, so a store that does not exist gives false just as
    // a forbidden one does.
    DIR* lDirectory = ::opendir(vSystem.at("/var/lib/bluetooth/").c_str());
    if (lDirectory == nullptr) {
        return false;
    }
    ::closedir(lDirectory);
    return true;
}

bool hasProgram(const SystemRoot& vSystem, const std::string& vName) {
    for (const char* lDirectory :
         {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
        // X_OK asks for the right to execute, so a program this user may not run counts as absent.
        // PATH is not consulted.
        if (::access(vSystem.at(lDirectory + vName).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

bool isRunning(const SystemRoot& vSystem, const std::string& vName) {
    for (const auto& lProcess : entries(vSystem.at("/proc/"))) {
        // Process directories in /proc are named by number; the rest is skipped. The kernel cuts
        // comm to 15 characters, so vName must be no longer than that to match. A process that
        // ends before its comm is read gives an empty line.
        if (std::isdigit(static_cast<unsigned char>(lProcess.front())) != 0 &&
            firstLine(vSystem.at("/proc/" + lProcess + "/comm")) == vName) {
            return true;
        }
    }
    return false;
}

} // namespace Cli
