/*
 * Serves a simulated or a real brick to several clients over TCP until a signal stops it. runServe
 * settles the log, the pace and the key, makes the brick or opens the link, and passes a server to
 * serveUntilStopped, which opens it, adds the console and web page, prints the addresses and
 * blocks in run(). The start helpers share one convention: an empty string means success or not
 * asked, other text is the error. Lifetimes rest on declaration order, as later locals refer to
 * earlier ones.
 */
#include "commands/serve_command.h"

#include "log_queue.h"
#include "scenario.h"
#include "server.h"
#include "server_key.h"
#include "support/number_check.h"
#include "support/serve_console.h"
#include "support/serve_key.h"
#include "support/terminal_text.h"
#include "tcp_listener.h"
#include "world_console.h"

#if OSTREL_HAVE_USB_GADGET
#include "usb_gadget.h"
#include "usbip_brick.h"
#endif
#if OSTREL_HAVE_BLUETOOTH_PERIPHERAL
#include "bluetooth_peripheral.h"
#endif
#if OSTREL_HAVE_WEB
#include "polled_brick_source.h"
#include "support/address_text.h"
#include "support/command_output.h"
#include "virtual_brick_source.h"
#include "web_server.h"
#endif

#include <ostrel/sim/virtual_brick.h>
#include <ostrel/sim/world_command.h>

#include <iostream>
#include <ostream>

namespace Cli {
namespace {

// A host with a colon in it is taken for an IPv6 literal and put in brackets, so that its own
// colons cannot be read as the one before the port.
std::string tcpAddress(const std::string& vHost, std::uint16_t vPort) {
    const bool lIpv6 = vHost.find(':') != std::string::npos;
    return "tcp://" + (lIpv6 ? "[" + vHost + "]" : vHost) + ":" + std::to_string(vPort);
}

// Sets the world as --world, the scenario file and then the --set lines say; "" or why it
// failed.
std::string prepareWorld(Sim::VirtualBrick& vBrick, const ServeOptions& vOptions) {
    if (!vOptions.world.empty()) {
        const std::string lWhy = vBrick.loadWorld(vOptions.world);
        if (!lWhy.empty()) {
            return lWhy;
        }
    }
    if (!vOptions.scenario.empty()) {
        const std::string lWhy = Serve::applyScenarioFile(vBrick, vOptions.scenario);
        if (!lWhy.empty()) {
            return lWhy;
        }
    }
    // The lines run in the order given, after the world and the scenario, so they can change what
    // those set up. The first that fails ends the work, and it is quoted because --set may be
    // repeated; lines before it stay applied, and runServe then gives up the brick.
    for (const std::string& lLine : vOptions.sets) {
        const std::string lWhy = Sim::applyWorldCommand(vBrick, lLine);
        if (!lWhy.empty()) {
            return "--set '" + lLine + "': " + lWhy;
        }
    }
    return "";
}

// Just these two spellings mean the simulated brick. Any other text, the empty one included, is
// treated by runServe as a link to a real brick.
bool isVirtualBrick(const std::string& vLink) { return vLink == "sim://" || vLink == "sim"; }

#if OSTREL_HAVE_WEB
/// The live page of the brick, served while it lives: the virtual brick's own state and world,
/// or a real brick polled through the server, its exchanges taking turns with the clients'.
class WebView {
public:
    WebView(Serve::Server& vServer, Sim::VirtualBrick* vBrick, const std::string& vLinkName,
            const Web::WebOptions& vOptions) {
        // A null vBrick means a real brick. Its page then gets a local link from vServer instead
        // of a second connection to the brick, so vServer has to outlive this view.
        if (vBrick != nullptr) {
            lSource = std::make_unique<Web::VirtualBrickSource>(*vBrick);
        } else {
            auto lCommunication = std::make_shared<Comm::SerialCommunication>();
            lCommunication->openLink(vServer.openLocalLink());
            lSource =
                std::make_unique<Web::PolledBrickSource>(Web::ownLink(lCommunication), vLinkName);
        }
        lServer = std::make_unique<Web::WebServer>(*lSource, vOptions);
    }
    Web::WebServer& server() { return *lServer; }

private:
    // Declared before lServer and so destroyed after it: the web server is built on *lSource.
    std::unique_ptr<Web::BrickStateSource> lSource;
    std::unique_ptr<Web::WebServer> lServer;
};

// Brackets IPv6 hosts as tcpAddress does. The closing slash lets startWebView append the token as
// a query.
std::string httpAddress(const std::string& vHost, std::uint16_t vPort) {
    const bool lIpv6 = vHost.find(':') != std::string::npos;
    return "http://" + (lIpv6 ? "[" + vHost + "]" : vHost) + ":" + std::to_string(vPort) + "/";
}

// Starts the web view when asked; "" or why it cannot be served.
std::string startWebView(Serve::Server& vServer, Sim::VirtualBrick* vBrick,
                         const std::string& vLinkName, const ServeOptions& vOptions,
                         CommandContext& vContext, std::unique_ptr<WebView>& vView,
                         std::string& vAddress) {
    // A negative port means --web was not given; 0 is a real request, for a port the system
    // chooses.
    if (vOptions.webPort < 0) {
        return "";
    }
    Web::WebOptions lOptions;
    lOptions.host = vOptions.webHost;
    lOptions.port = static_cast<std::uint16_t>(vOptions.webPort);
    lOptions.hostName = vOptions.webName;
    const bool lBeyondLoopback = !Serve::namesLoopback(vOptions.webHost);
    // The token has to be in lOptions before the WebView is made, because the web server receives
    // its options in that constructor.
    if (lBeyondLoopback) {
        lOptions.token = Serve::newKey();
    }
    vView = std::make_unique<WebView>(vServer, vBrick, vLinkName, lOptions);
    const std::string lError = vView->server().open();
    if (!lError.empty()) {
        // The hint hangs on words inside the web server's own error text: if that wording changes,
        // the message still appears but no longer names the option that helps.
        return lError +
               (lError.find("name browsers") != std::string::npos ? " (--web-name NAME)" : "");
    }
    if (vView->server().reachableFromNetwork()) {
        reportNote(vContext, "web view on " + vOptions.webHost +
                                 ", not a loopback address: whoever has its address with the "
                                 "token can watch the brick" +
                                 (vBrick != nullptr ? " and change its world" : "") +
                                 " (nothing is encrypted)");
    }
    // Comes after open() has succeeded and after the note, so the warning is out before the page
    // is being served.
    vView->server().start();
    // Beyond loopback the page answers only to the name given with --web-name, so that name goes
    // into the address shown; otherwise the host it listens on does.
    const std::string lName = vView->server().reachableFromNetwork() && !vOptions.webName.empty()
                                  ? vOptions.webName
                                  : vOptions.webHost;
    // The port is asked of the server, since webPort may be 0 and only the opened server knows
    // which one the system chose.
    vAddress = httpAddress(lName, vView->server().port()) +
               (vView->server().reachableFromNetwork() ? "?token=" + lOptions.token : "");
    return "";
}
#else
struct WebView {};

// Has the same signature as the full function, so its caller needs no conditional code. Not asking
// for a page is still success; asking for one is an error, not something passed over in silence.
std::string startWebView(Serve::Server&, Sim::VirtualBrick*, const std::string&,
                         const ServeOptions& vOptions, CommandContext&, std::unique_ptr<WebView>&,
                         std::string&) {
    return vOptions.webPort < 0 ? ""
                                : "this ostrel was built without the web view (it needs "
                                  "cpp-httplib and nlohmann-json)";
}
#endif

/// Where else the brick is served, said with where it listens: a line of text, a JSON member.
struct Announcement {
    // Holds just the pointer, so it must name text that outlives the announcement, such as the
    // string literals used here.
    const char* key;
    std::string value;
    std::string line;
};

#if OSTREL_HAVE_USB_GADGET
// Plugs the brick into the USB device controller when asked; "" or why it cannot be.
std::string plugUsbGadget(Sim::VirtualBrick& vBrick, const ServeOptions& vOptions,
                          std::unique_ptr<Serve::UsbGadget>& vGadget,
                          std::vector<Announcement>& vAnnouncements) {
    if (!vOptions.usbGadget) {
        return "";
    }
    // The brick's serial number is its Bluetooth address, as the firmware gives it.
    const std::string lSerial = usbSerialText(vBrick.bluetoothAddress());
    // Kept in the caller's pointer, not in a local, because the device must stay plugged in after
    // this function returns, for as long as the brick is served.
    vGadget = std::make_unique<Serve::UsbGadget>(vBrick, lSerial);
    const std::string lWhy = vGadget->open(vOptions.usbController);
    if (!lWhy.empty()) {
        return lWhy;
    }
    // Added only after open() has succeeded: controller() then names the one in use, also when the
    // user named none.
    vAnnouncements.push_back({"usbController", vGadget->controller(),
                              "USB device on " + vGadget->controller() + ", usb://" + lSerial});
    return "";
}

// Attaches the brick to USB/IP's host controller when asked; "" or why it cannot be.
std::string attachUsbip(Sim::VirtualBrick& vBrick, const ServeOptions& vOptions,
                        std::unique_ptr<Serve::UsbipBrick>& vAttached,
                        std::vector<Announcement>& vAnnouncements) {
    if (!vOptions.usbip) {
        return "";
    }
    // Read at this moment, so an address that startBluetooth has set is the one that shows up in
    // the serial number.
    const std::string lSerial = usbSerialText(vBrick.bluetoothAddress());
    vAttached = std::make_unique<Serve::UsbipBrick>(vBrick, lSerial);
    const std::string lWhy = vAttached->open();
    if (!lWhy.empty()) {
        return lWhy;
    }
    const std::string lPort = std::to_string(vAttached->port());
    vAnnouncements.push_back(
        {"usbipPort", lPort, "USB device on USB/IP port " + lPort + ", usb://" + lSerial});
    return "";
}
#endif

#if OSTREL_HAVE_BLUETOOTH_PERIPHERAL
// Makes a Bluetooth controller the brick when asked; "" or why it cannot be. The brick takes
// the controller's address, as a brick reports its own.
std::string startBluetooth(Sim::VirtualBrick& vBrick, const ServeOptions& vOptions,
                           std::unique_ptr<Serve::BluetoothPeripheral>& vPeripheral,
                           std::vector<Announcement>& vAnnouncements) {
    if (!vOptions.bluetooth) {
        return "";
    }
    vPeripheral = std::make_unique<Serve::BluetoothPeripheral>(vBrick, vBrick.name(), vOptions.pin);
    const std::string lWhy = vPeripheral->open(vOptions.bluetoothAdapter);
    if (!lWhy.empty()) {
        return lWhy;
    }
    // The controller's address is known once open() has succeeded. It must be set before the USB
    // helpers run, as they derive the serial number from the brick's address.
    vBrick.setBluetoothAddress(vPeripheral->address());
    const std::string lAddress = addressText(vPeripheral->address());
    vAnnouncements.push_back({"bluetoothAddress", lAddress,
                              "Bluetooth device " + vBrick.name() + " on " +
                                  vPeripheral->adapter() + ", bt://" + lAddress});
    return "";
}
#endif

// Serves until stopped: listens, reports where, watches the signals and (for the virtual
// brick) the console.
void serveUntilStopped(Serve::Server& vServer, Sim::VirtualBrick* vBrick, const std::string& vWhat,
                       const ServeOptions& vOptions, const ServeKey& vKey,
                       const std::vector<Announcement>& vAlso, CommandContext& vContext,
                       int& vExitCode) {
    // Opening comes first because what follows asks the server for facts that opening settles,
    // such as the port when --port is 0.
    const std::string lOpenError = vServer.open();
    if (!lOpenError.empty()) {
        reportError(vContext, lOpenError);
        vExitCode = kExitFailed;
        return;
    }
    if (vServer.reachableFromNetwork()) {
        reportNote(vContext, "listening on " + vOptions.host +
                                 ", not a loopback address: whoever has the key and can reach "
                                 "this computer over the network can drive " +
                                 vWhat + " (nothing is encrypted)");
    }
    // Must succeed before fd() is handed to the server below; without it no signal would reach the
    // server, and run() would have nothing to end it.
    if (!vContext.interruption.arm()) {
        reportError(vContext, "cannot set up signal handling");
        vExitCode = kExitFailed;
        return;
    }
    // The server watches the descriptor along with its own work, so a signal leads to stop()
    // through this callback, and stop() is what makes run() return.
    vServer.watch(vContext.interruption.fd(), [&vServer] {
        vServer.stop();
        return false;
    });
    // Declared out here so that it lives until run() has returned. A real brick has no world to
    // command and gets no console.
    std::unique_ptr<Serve::WorldConsole> lConsole;
    if (vBrick != nullptr) {
        watchConsole(vServer, *vBrick, vContext.out, lConsole);
    }

    // Local to this function, so the page is taken down before the caller's server, which a polled
    // page reaches the brick through.
    std::unique_ptr<WebView> lWebView;
    std::string lWebAddress;
    const std::string lWebError =
        startWebView(vServer, vBrick, vWhat, vOptions, vContext, lWebView, lWebAddress);
    if (!lWebError.empty()) {
        reportError(vContext, lWebError);
        vExitCode = kExitFailed;
        return;
    }
    const std::string lAddress = tcpAddress(vOptions.host, vServer.port());
    JsonObject lJson;
    // lJson and lText are built side by side and must tell the same places; writeResult gets both.
    // Anything added to one below belongs in the other as well.
    lJson.addText("listening", lAddress);
    std::string lText = "listening on " + lAddress;
    if (!vKey.key.empty()) {
        // Shown once, when made: nobody else knows it. A key given is the user's already.
        const std::string lLink = lAddress + "?key=" + (vKey.made ? vKey.key : "KEY");
        // A key the user gave is not repeated: JSON then says only that one is asked, and the text
        // shows the word KEY in its place. A key made here appears in both.
        lJson.addFlag("key_asked", true);
        if (vKey.made) {
            lJson.addText("key", vKey.key).addText("link", lLink);
        }
        lText += "\nclients give the key: " + lLink;
    }
    if (vOptions.pty) {
        lJson.addText("serial_device", vServer.ptyPath());
        lText += "\nserial device " + vServer.ptyPath();
    }
    if (!lWebAddress.empty()) {
        lJson.addText("web", lWebAddress);
        lText += "\nweb view on " + lWebAddress;
    }
    for (const Announcement& lAlso : vAlso) {
        lJson.addText(lAlso.key, lAlso.value);
        lText += "\n" + lAlso.line;
    }
    writeResult(vContext, lJson, lText);
    // run() blocks until the server stops, so without this a program reading through a pipe could
    // wait for the address until serving is over.
    vContext.out.flush();

    const std::string lRunError = vServer.run();
    if (!lRunError.empty()) {
        reportError(vContext, lRunError);
        vExitCode = kExitFailed;
        return;
    }
    // Serving ends only when a signal asks; the exit code says which, as for every command.
    vExitCode =
        vContext.interruption.requested() ? interruptedExitCode(vContext.interruption) : kExitOk;
}

} // namespace

// CLI11 keeps references to the fields of vOptions and fills them while parsing, so vOptions must
// live at least until then. The same holds for addWorldOptions and addDeviceOptions.
void addServingOptions(CLI::App& vCommand, ServeOptions& vOptions) {
    vCommand
        .add_option("--host", vOptions.host,
                    "Address to listen on; anything but loopback exposes the brick to the network")
        ->capture_default_str();
    vCommand.add_option("--port", vOptions.port, "TCP port; 0 lets the system choose")
        ->capture_default_str()
        ->check(wholeNumber(0, 65535));
    vCommand.add_flag("--pty", vOptions.pty,
                      "Also serve on a pseudo-terminal, for programs that open serial devices");
    vCommand
        .add_option("--key", vOptions.key,
                    "Serve only clients that give a key (key= in their tcp:// link): --key alone "
                    "makes one and shows it; --key=SECRET is seen by this computer's other users")
        ->expected(0, 1);
    vCommand.add_option("--key-file", vOptions.keyFile,
                        "Serve only clients that give the key kept in this file (yours alone); "
                        "made and kept there when the file does not exist");
    vCommand.add_flag("--allow-boot-and-wipe", vOptions.allowBootAndWipe,
                      "Let clients send BOOT (firmware download mode) and DELETE USER FLASH (every "
                      "file), which are refused otherwise");
    vCommand.add_flag("--verbose", vOptions.verbose, "Also log every connection");
    vCommand
        .add_option("--web", vOptions.webPort,
                    "Also serve a live web page of the brick on this port (0: the system chooses)")
        ->check(wholeNumber(0, 65535));
    vCommand
        .add_option("--web-host", vOptions.webHost,
                    "Address for the web page; anything but loopback asks a token, shown in the "
                    "page's address at start")
        ->capture_default_str();
    vCommand.add_option("--web-name", vOptions.webName,
                        "The name browsers reach the web page by, beyond loopback (the only one "
                        "it answers to); needed with --web-host 0.0.0.0");
}

void noteServingOptions(const CLI::App& vCommand, ServeOptions& vOptions) {
    // --key alone leaves the key empty, just as no --key does, and only the count tells the two
    // apart. Call this after parsing and before runServe, which passes keyAsked to chooseServeKey.
    vOptions.keyAsked = vCommand.count("--key") > 0;
}

// --pace shows no default of its own here because the default depends on --pty; runServe works it
// out when the text is empty.
void addWorldOptions(CLI::App& vCommand, ServeOptions& vOptions) {
    vCommand
        .add_option("--pace", vOptions.pace,
                    "How fast the virtual brick answers and how long its telegrams are: usb (1 ms "
                    "a telegram, at most 64 bytes), bluetooth (30 ms each way and 21.7 us a byte, "
                    "at most 128 bytes), none (at once, 128 bytes); default usb, bluetooth with "
                    "--pty")
        ->check(oneWordOf({"usb", "bluetooth", "none"}));
    vCommand.add_option("--set", vOptions.sets,
                        "A world line applied at start, e.g. \"plug 1 touch\" (repeatable)");
    vCommand.add_option("--scenario", vOptions.scenario,
                        "A file of world lines applied at start, before --set");
    vCommand.add_option("--world", vOptions.world,
                        "Put the robot in a world: a built-in one (line, arena, maze, sumo, "
                        "square) or a world file; its sensors are plugged in first");
}

// In a build with neither kind of device the body is empty, which is why both parameters may go
// unused.
void addDeviceOptions([[maybe_unused]] CLI::App& vCommand,
                      [[maybe_unused]] ServeOptions& vOptions) {
#if OSTREL_HAVE_USB_GADGET
    // The value is optional, so a plain string could not tell the bare option from none at all.
    // The function records the request in usbGadget and the name, if one came, in usbController;
    // --bluetooth below does the same.
    vCommand
        .add_option_function<std::vector<std::string>>(
            "--usb-gadget",
            [&vOptions](const std::vector<std::string>& vController) {
                vOptions.usbGadget = true;
                vOptions.usbController = vController.empty() ? "" : vController.front();
            },
            "Also plug the virtual brick into this USB device controller (GadgetFS; as root), "
            "or the one GadgetFS serves; dummy_hcd makes one for this computer's own USB")
        ->expected(0, 1);
    vCommand.add_flag("--usbip", vOptions.usbip,
                      "Also attach the virtual brick to USB/IP's virtual host controller "
                      "(vhci-hcd; as root): several bricks on one bus");
#endif
#if OSTREL_HAVE_BLUETOOTH_PERIPHERAL
    auto* lBluetooth = vCommand.add_option_function<std::vector<std::string>>(
        "--bluetooth",
        [&vOptions](const std::vector<std::string>& vAdapter) {
            vOptions.bluetooth = true;
            vOptions.bluetoothAdapter = vAdapter.empty() ? "" : vAdapter.front();
        },
        "Also make this Bluetooth controller (default hci0) the brick: its name, class, "
        "PIN pairing and serial port on RFCOMM channel 1 (BlueZ; as root)");
    lBluetooth->expected(0, 1);
    // needs() makes the parser refuse --pin without --bluetooth. The check follows CLI11's
    // convention, where an empty string accepts the value and other text is the error: 16
    // characters pass, 17 do not.
    vCommand.add_option("--pin", vOptions.pin, "The PIN a computer pairs with over --bluetooth")
        ->capture_default_str()
        ->needs(lBluetooth)
        ->check([](const std::string& vPin) {
            return vPin.empty() || vPin.size() > 16 ? std::string("a PIN has 1 to 16 characters")
                                                    : std::string();
        });
#endif
}

void runServe(const std::string& vLink, const ServeOptions& vOptions, CommandContext& vContext,
              int& vExitCode) {
    ignoreBrokenPipes();
    // Log lines go through a queue of their own, so a reader that does not keep up (or a pipe
    // nobody drains) never holds up serving.
    Serve::LogQueue lLog([&vContext](const std::string& vLine) {
        // Compares addresses, not contents: when the context's error stream is some other stream
        // than std::cerr, the lines go there; otherwise writeLogLine takes them. Both ways pass
        // the text through terminalText.
        if (&vContext.err != &std::cerr) {
            vContext.err << "ostrel: " << terminalText(vLine) << std::endl;
            return;
        }
        writeLogLine("ostrel: " + terminalText(vLine) + "\n");
    });
    Serve::ServerOptions lServerOptions;
    lServerOptions.host = vOptions.host;
    lServerOptions.port = vOptions.port;
    lServerOptions.pty = vOptions.pty;
    // An explicit --pace wins, even with --pty; without one, --pty means bluetooth and its absence
    // usb.
    const std::string lPace = !vOptions.pace.empty() ? vOptions.pace
                              : vOptions.pty         ? "bluetooth"
                                                     : "usb";
    lServerOptions.pace = Serve::parsePace(lPace).value_or(Serve::kUsbPace);
    lServerOptions.verbose = vOptions.verbose;
    // Captures lLog by reference. lLog is declared before the servers below and so is destroyed
    // after them, which keeps this callback valid while they run.
    lServerOptions.log = [&lLog](const std::string& vLine) { lLog.add(vLine); };
    lServerOptions.allowBootAndWipe = vOptions.allowBootAndWipe;
    // The last argument says whether the host reaches beyond loopback, so the choice of key can
    // depend on it. This is settled before any brick is made or link opened, so a key problem
    // costs nothing else.
    const ServeKey lKey = chooseServeKey(vOptions.key, vOptions.keyAsked, vOptions.keyFile,
                                         !Serve::namesLoopback(vOptions.host));
    if (!lKey.error.empty()) {
        reportError(vContext, lKey.error);
        vExitCode = kExitUsage;
        return;
    }
    // Only a key typed as a value gets this note. A bare --key leaves the text empty, and the key
    // made for it never stood on the command line.
    if (!vOptions.key.empty()) {
        reportNote(vContext, "a key given on the command line can be seen by this computer's "
                             "other users (ps); --key-file keeps it to you");
    }
    lServerOptions.key = lKey.key;

    if (isVirtualBrick(vLink)) {
        // Declared ahead of the devices and the server, which hold on to it, so that it is
        // destroyed last.
        Sim::VirtualBrick lBrick;
        // Done before any device or server exists, so the first client already finds the finished
        // world.
        const std::string lWorldError = prepareWorld(lBrick, vOptions);
        if (!lWorldError.empty()) {
            reportError(vContext, lWorldError);
            vExitCode = kExitUsage;
            return;
        }
        std::vector<Announcement> lAlso;
#if OSTREL_HAVE_BLUETOOTH_PERIPHERAL
        std::unique_ptr<Serve::BluetoothPeripheral> lPeripheral;
        // Has to come before the USB helpers: it gives the brick the controller's address, and
        // they announce that address as the USB serial number.
        const std::string lBluetoothError = startBluetooth(lBrick, vOptions, lPeripheral, lAlso);
        if (!lBluetoothError.empty()) {
            reportError(vContext, lBluetoothError);
            vExitCode = kExitFailed;
            return;
        }
#endif
#if OSTREL_HAVE_USB_GADGET
        std::unique_ptr<Serve::UsbGadget> lGadget;
        std::unique_ptr<Serve::UsbipBrick> lAttached;
        std::string lPlugError = plugUsbGadget(lBrick, vOptions, lGadget, lAlso);
        // The second device is tried only if the first did not fail, so one message covers both
        // and lPlugError keeps the first reason.
        if (lPlugError.empty()) {
            lPlugError = attachUsbip(lBrick, vOptions, lAttached, lAlso);
        }
        if (!lPlugError.empty()) {
            reportError(vContext, lPlugError);
            vExitCode = kExitFailed;
            return;
        }
#endif
        Serve::Server lServer(lBrick, lServerOptions);
        serveUntilStopped(lServer, &lBrick, "the virtual brick", vOptions, lKey, lAlso, vContext,
                          vExitCode);
        return;
    }
    // Refused, not ignored: these options act on a simulated world, and dropping them silently
    // would hide from the user that nothing was set.
    if (!vOptions.sets.empty() || !vOptions.scenario.empty() || !vOptions.world.empty()) {
        reportError(vContext,
                    "--set, --scenario and --world set the virtual brick's world (--link sim://)");
        vExitCode = kExitUsage;
        return;
    }
    Comm::Outcome lWhy;
    std::unique_ptr<Comm::Link> lLink = Comm::openLinkByUri(vLink.empty() ? "usb://" : vLink, lWhy);
    if (!lLink) {
        reportError(vContext, lWhy.message);
        vExitCode = exitCodeFor(lWhy);
        return;
    }
    // The description is taken now because the next line moves lLink into the server and leaves
    // this pointer null.
    const std::string lWhat = "the brick at " + lLink->describe();
    Serve::Server lServer(std::move(lLink), lServerOptions);
    // The null brick means no console and a web page that polls through the server; the empty list
    // means there are no devices to announce.
    serveUntilStopped(lServer, nullptr, lWhat, vOptions, lKey, {}, vContext, vExitCode);
}

void setupServeCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<ServeOptions>();
    auto* lCommand = vApp.add_subcommand(
        "serve", "Serve the brick --link names (sim:// for the virtual brick) to several clients "
                 "over TCP until interrupted");
    addServingOptions(*lCommand, *lOptions);
    addWorldOptions(*lCommand, *lOptions);
    // The raw lCommand pointer stays good because the app owns its subcommands and is what runs
    // this callback. lOptions is shared with it, as this function has long returned by then.
    lCommand->callback([lCommand, lOptions, &vContext, &vExitCode] {
        noteServingOptions(*lCommand, *lOptions);
        runServe(vContext.options.link, *lOptions, vContext, vExitCode);
    });
}

} // namespace Cli
