#pragma once

#include <string>
#include <vector>

// What the operating system shows of bricks and adapters, read from sysfs and /dev without
// opening any device, so that it works before permissions are set up.
namespace Cli {

/// Where the system's files are: "" for this system, a directory holding a fake tree
/// (sys/, dev/, etc/, ...) for tests.
struct SystemRoot {
    std::string root;
    std::string at(const std::string& vPath) const { return root + vPath; }
};

/// A brick on the USB bus.
struct UsbBrickEntry {
    std::string serial; ///< Its Bluetooth address as 12 hex digits.
    int bus = 0;
    int device = 0;
    std::string node; ///< /dev/bus/usb/BBB/DDD
};

using UsbBricks = std::vector<UsbBrickEntry>;
UsbBricks findUsbBricks(const SystemRoot& vSystem);

/// The udev rule files that grant access to NXT bricks (they name vendor 0694, product 0002).
std::vector<std::string> findBrickRules(const SystemRoot& vSystem);

/// A Bluetooth adapter.
struct BluetoothAdapter {
    std::string name;     ///< hci0
    bool blocked = false; ///< Switched off by rfkill (soft or hard).
};

using BluetoothAdapters = std::vector<BluetoothAdapter>;
BluetoothAdapters findBluetoothAdapters(const SystemRoot& vSystem);

/// A brick paired with an adapter, as BlueZ keeps it (readable by root only on most systems).
struct PairedBrick {
    std::string address;
    std::string name;
};

/// Paired devices with LEGO's address prefix 00:16:53 or an NXT's class of device (toy, robot).
std::vector<PairedBrick> findPairedBricks(const SystemRoot& vSystem);

/// Bound rfcomm devices: /dev/rfcomm0, ...
std::vector<std::string> findRfcommDevices(const SystemRoot& vSystem);

/// Whether BlueZ keeps its pairings where this user may read them (most systems let root only).
bool mayReadPairings(const SystemRoot& vSystem);

/// Whether a program of this name is installed in the usual places (/usr/bin, /usr/sbin, ...).
bool hasProgram(const SystemRoot& vSystem, const std::string& vName);

/// Whether a process of this name runs (bluetoothd: the Bluetooth service), from /proc.
bool isRunning(const SystemRoot& vSystem, const std::string& vName);

} // namespace Cli
