#pragma once

#include "support/command_context.h"
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Cli {

/// What `ostrel serve` and its short form `ostrel sim` are told.
struct ServeOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8765;
    bool pty = false;
    /// Empty: bluetooth with --pty (a serial device is a brick's Bluetooth side), else usb.
    std::string pace;
    bool verbose = false;
    std::vector<std::string> sets;
    std::string scenario;
    std::string world; ///< A built-in world or a world file; empty: none.
    int webPort = -1;  ///< -1: no web view.
    std::string webHost = "127.0.0.1";
    /// The name browsers reach the web view by, beyond loopback.
    std::string webName;
    /// --key=SECRET; empty with --key alone, which `keyAsked` tells.
    std::string key;
    bool keyAsked = false;
    std::string keyFile;
    bool allowBootAndWipe = false;
    /// `ostrel sim --usb-gadget [UDC]`: also plug the virtual brick into a USB device
    /// controller (empty: the one GadgetFS serves).
    bool usbGadget = false;
    std::string usbController;
    /// `ostrel sim --usbip`: also attach the virtual brick to USB/IP's virtual host controller.
    bool usbip = false;
    /// `ostrel sim --bluetooth [hciN] [--pin PIN]`: also make a Bluetooth controller the brick.
    bool bluetooth = false;
    std::string bluetoothAdapter;
    std::string pin = "1234";
};

/// The options both commands share: where to listen, who may connect, the log, the web view.
void addServingOptions(CLI::App& vCommand, ServeOptions& vOptions);
/// Notes what the parsed command line said that the options cannot hold (--key given alone);
/// called from the command's callback.
void noteServingOptions(const CLI::App& vCommand, ServeOptions& vOptions);
/// The virtual brick's world options.
void addWorldOptions(CLI::App& vCommand, ServeOptions& vOptions);

/// The options of `ostrel sim` alone: the virtual brick as a device of this computer.
void addDeviceOptions(CLI::App& vCommand, ServeOptions& vOptions);

/// Serves the brick `vLink` names ("sim://": the virtual brick, answered in place) until
/// SIGINT or SIGTERM, or until a brick over a link goes away.
void runServe(const std::string& vLink, const ServeOptions& vOptions, CommandContext& vContext,
              int& vExitCode);

/// `ostrel serve`: serves the brick that --link names to several TCP clients (and, with --pty,
/// a pseudo-terminal), one exchange at a time.
void setupServeCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode);

} // namespace Cli
