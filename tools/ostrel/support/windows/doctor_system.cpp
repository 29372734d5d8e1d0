#include "commands/doctor_command.h"

#include <algorithm>
#include <cstdlib>
#include <windows.h>

namespace Cli {
namespace {

// The highest COM port number Windows hands out.
constexpr int kLastComPort = 255;

// COM ports as the system lists them: the serial drivers' registry entries, and the DOS device
// names (which also show ports that a driver made without the registry entry, and wine's).
std::vector<std::string> comPorts() {
    std::vector<std::string> lPorts;
    HKEY lKey = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &lKey) == ERROR_SUCCESS) {
        for (DWORD lIndex = 0;; ++lIndex) {
            char lName[256];
            DWORD lNameSize = sizeof lName;
            char lValue[64];
            DWORD lValueSize = sizeof lValue - 1;
            DWORD lType = 0;
            if (::RegEnumValueA(lKey, lIndex, lName, &lNameSize, nullptr, &lType,
                                reinterpret_cast<BYTE*>(lValue), &lValueSize) != ERROR_SUCCESS) {
                break;
            }
            if (lType == REG_SZ) {
                lValue[lValueSize] = '\0';
                lPorts.emplace_back(lValue);
            }
        }
        ::RegCloseKey(lKey);
    }
    // Each name asked for alone: the list of all DOS devices leaves out ports that are
    // resolved only when named (wine's, for one).
    char lTarget[512];
    for (int lNumber = 1; lNumber <= kLastComPort; ++lNumber) {
        const std::string lName = "COM" + std::to_string(lNumber);
        if (::QueryDosDeviceA(lName.c_str(), lTarget, sizeof lTarget) != 0) {
            lPorts.push_back(lName);
        }
    }
    // COM2 before COM10; each once.
    std::sort(lPorts.begin(), lPorts.end(), [](const std::string& vA, const std::string& vB) {
        return vA.size() != vB.size() ? vA.size() < vB.size() : vA < vB;
    });
    lPorts.erase(std::unique(lPorts.begin(), lPorts.end()), lPorts.end());
    return lPorts;
}

} // namespace

SystemView thisSystem() {
    SystemView lView;
    // The COM port's own open says whether it may be used.
    lView.mayOpen = [](const std::string&) { return true; };
    lView.deviceFiles = false;
    lView.serialPorts = comPorts;
    lView.usbBricks = [] { return Comm::listUsbBricks(); };
    lView.notLookedFor = {"Bluetooth bricks are not listed on Windows: --link bt://NAME opens a "
                          "paired brick, and a paired brick's outgoing COM port works as "
                          "serial://COMn"};
    return lView;
}

} // namespace Cli
