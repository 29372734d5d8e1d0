#pragma once

#include "support/command_context.h"
#include "support/system_scan.h"
#include <CLI/CLI.hpp>

#include <ostrel/usb_bricks.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Cli {

/// Below this a brick's motors grow weak and it may reset under load.
constexpr int kLowBatteryMillivolts = 6500;

/// What `ostrel doctor` and `ostrel list` look at: the system's files, whether this user may
/// open a device node, and whether a Bluetooth adapter is switched on.
struct SystemView {
    SystemRoot system;
    std::function<bool(const std::string& vNode)> mayOpen;
    std::vector<std::string> groups; ///< The user's groups, by name.
    /// Whether the adapter (hci0) is powered; nothing when it cannot be told. May be empty.
    std::function<std::optional<bool>(const std::string& vAdapter)> adapterPowered;
    /// Whether the system shows its devices as files (sysfs, /dev, BlueZ's pairings), as Linux
    /// does; where it does not (Windows), USB and Bluetooth bricks are not looked for there.
    bool deviceFiles = true;
    /// The system's serial ports (COM3, ...), where it keeps a list of them (Windows). May be
    /// empty: Linux's rfcomm bindings are device files.
    std::function<std::vector<std::string>()> serialPorts;
    /// The NXT bricks on USB as the USB link finds them, where the system has no device files
    /// to read them from (Windows). May be empty.
    std::function<std::vector<Comm::UsbBrickFound>()> usbBricks;
    /// What this system's build does not look for, said plainly by doctor and list.
    std::vector<std::string> notLookedFor;
};

/// This system, this user (doctor_system_posix.cpp, doctor_system_windows.cpp).
SystemView thisSystem();

/// `ostrel doctor`: the links this build has; USB bricks on the bus and whether this user may
/// open them (and why not, with the fix); Bluetooth adapters (switched on? the service
/// running?), paired bricks, rfcomm bindings and whether the rfcomm tool is there; the battery of every brick it can reach. Exit 0 when a brick is usable, 3 when
/// none is there, 1 for a set-up problem.
int runDoctorCommand(const SystemView& vView, const CommandContext& vContext);
void setupDoctorCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

/// `ostrel list`: every brick this computer can see now, each with its URI and the names
/// bricks.conf gives it. Exit 0 when there is one, 3 when none.
int runListCommand(const SystemView& vView, const CommandContext& vContext);
void setupListCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
