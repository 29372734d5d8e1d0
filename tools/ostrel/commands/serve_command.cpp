#include "commands/serve_command.h"

#include "log_queue.h"
#include "scenario.h"
#include "server.h"
#include "support/number_check.h"
#include "support/serve_console.h"
#include "world_console.h"

#if OSTREL_HAVE_WEB
#include "polled_brick_source.h"
#include "support/command_output.h"
#include "virtual_brick_source.h"
#include "web_server.h"
#endif

#include <ostrel/sim/virtual_brick.h>
#include <ostrel/sim/world_command.h>

#include <fstream>
#include <iostream>
#include <ostream>

namespace Cli {
namespace {

std::string tcpAddress(const std::string& vHost, std::uint16_t vPort) {
    const bool lIpv6 = vHost.find(':') != std::string::npos;
    return "tcp://" + (lIpv6 ? "[" + vHost + "]" : vHost) + ":" + std::to_string(vPort);
}

// Sets the world as the scenario file and then the --set lines say; "" or why it failed.
std::string prepareWorld(Sim::VirtualBrick& vBrick, const ServeOptions& vOptions) {
    if (!vOptions.scenario.empty()) {
        std::ifstream lFile(vOptions.scenario);
        if (!lFile) {
            return "cannot read the scenario file " + vOptions.scenario;
        }
        const std::string lWhy = Serve::applyScenario(vBrick, lFile, vOptions.scenario);
        if (!lWhy.empty()) {
            return lWhy;
        }
    }
    for (const std::string& lLine : vOptions.sets) {
        const std::string lWhy = Sim::applyWorldCommand(vBrick, lLine);
        if (!lWhy.empty()) {
            return "--set '" + lLine + "': " + lWhy;
        }
    }
    return "";
}

bool isVirtualBrick(const std::string& vLink) { return vLink == "sim://" || vLink == "sim"; }

#if OSTREL_HAVE_WEB
/// The live page of the brick, served while it lives: the virtual brick's own state and world,
/// or a real brick polled through the server, its exchanges taking turns with the clients'.
class WebView {
public:
    WebView(Serve::Server& vServer, Sim::VirtualBrick* vBrick, const std::string& vLinkName,
            const Web::WebOptions& vOptions) {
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
    std::unique_ptr<Web::BrickStateSource> lSource;
    std::unique_ptr<Web::WebServer> lServer;
};

std::string httpAddress(const std::string& vHost, std::uint16_t vPort) {
    const bool lIpv6 = vHost.find(':') != std::string::npos;
    return "http://" + (lIpv6 ? "[" + vHost + "]" : vHost) + ":" + std::to_string(vPort) + "/";
}

// Starts the web view when asked; "" or why it cannot be served.
std::string startWebView(Serve::Server& vServer, Sim::VirtualBrick* vBrick,
                         const std::string& vLinkName, const ServeOptions& vOptions,
                         CommandContext& vContext, std::unique_ptr<WebView>& vView,
                         std::string& vAddress) {
    if (vOptions.webPort < 0) {
        return "";
    }
    Web::WebOptions lOptions;
    lOptions.host = vOptions.webHost;
    lOptions.port = static_cast<std::uint16_t>(vOptions.webPort);
    vView = std::make_unique<WebView>(vServer, vBrick, vLinkName, lOptions);
    const std::string lError = vView->server().open();
    if (!lError.empty()) {
        return lError;
    }
    if (vView->server().reachableFromNetwork()) {
        vContext.err << "ostrel: warning: web view on " << vOptions.webHost
                     << ", not a loopback address: anyone who can reach this computer over the "
                        "network can watch the brick"
                     << (vBrick != nullptr ? " and change its world" : "") << "\n";
    }
    vView->server().start();
    vAddress = httpAddress(vOptions.webHost, vView->server().port());
    return "";
}
#else
struct WebView {};

std::string startWebView(Serve::Server&, Sim::VirtualBrick*, const std::string&,
                         const ServeOptions& vOptions, CommandContext&, std::unique_ptr<WebView>&,
                         std::string&) {
    return vOptions.webPort < 0 ? ""
                                : "this ostrel was built without the web view (it needs "
                                  "cpp-httplib and nlohmann-json)";
}
#endif

// Serves until stopped: listens, reports where, watches the signals and (for the virtual
// brick) the console.
void serveUntilStopped(Serve::Server& vServer, Sim::VirtualBrick* vBrick, const std::string& vWhat,
                       const ServeOptions& vOptions, CommandContext& vContext, int& vExitCode) {
    const std::string lOpenError = vServer.open();
    if (!lOpenError.empty()) {
        reportError(vContext, lOpenError);
        vExitCode = kExitFailed;
        return;
    }
    if (vServer.reachableFromNetwork()) {
        vContext.err << "ostrel: warning: listening on " << vOptions.host
                     << ", not a loopback address: anyone who can reach this computer over the "
                        "network can drive "
                     << vWhat << "\n";
    }
    if (!vContext.interruption.arm()) {
        reportError(vContext, "cannot set up signal handling");
        vExitCode = kExitFailed;
        return;
    }
    vServer.watch(vContext.interruption.fd(), [&vServer] {
        vServer.stop();
        return false;
    });
    std::unique_ptr<Serve::WorldConsole> lConsole;
    if (vBrick != nullptr) {
        watchConsole(vServer, *vBrick, vContext.out, lConsole);
    }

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
    lJson.addText("listening", lAddress);
    std::string lText = "listening on " + lAddress;
    if (vOptions.pty) {
        lJson.addText("serial_device", vServer.ptyPath());
        lText += "\nserial device " + vServer.ptyPath();
    }
    if (!lWebAddress.empty()) {
        lJson.addText("web", lWebAddress);
        lText += "\nweb view on " + lWebAddress;
    }
    writeResult(vContext, lJson, lText);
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
    vCommand.add_flag("--verbose", vOptions.verbose, "Also log every connection");
    vCommand
        .add_option("--web", vOptions.webPort,
                    "Also serve a live web page of the brick on this port (0: the system chooses)")
        ->check(wholeNumber(0, 65535));
    vCommand
        .add_option("--web-host", vOptions.webHost,
                    "Address for the web page; anything but loopback exposes the brick")
        ->capture_default_str();
}

void addWorldOptions(CLI::App& vCommand, ServeOptions& vOptions) {
    vCommand
        .add_option("--pace", vOptions.pace,
                    "How fast the virtual brick answers: usb (1 ms a telegram), bluetooth (30 ms "
                    "each way and 21.7 us a byte), none")
        ->check(oneWordOf({"usb", "bluetooth", "none"}))
        ->capture_default_str();
    vCommand.add_option("--set", vOptions.sets,
                        "A world line applied at start, e.g. \"plug 1 touch\" (repeatable)");
    vCommand.add_option("--scenario", vOptions.scenario,
                        "A file of world lines applied at start, before --set");
}

void runServe(const std::string& vLink, const ServeOptions& vOptions, CommandContext& vContext,
              int& vExitCode) {
    ignoreBrokenPipes();
    // Log lines go through a queue of their own, so a reader that does not keep up (or a pipe
    // nobody drains) never holds up serving.
    Serve::LogQueue lLog([&vContext](const std::string& vLine) {
        if (&vContext.err != &std::cerr) {
            vContext.err << "ostrel: " << vLine << std::endl;
            return;
        }
        writeLogLine("ostrel: " + vLine + "\n");
    });
    Serve::ServerOptions lServerOptions;
    lServerOptions.host = vOptions.host;
    lServerOptions.port = vOptions.port;
    lServerOptions.pty = vOptions.pty;
    lServerOptions.pace = Serve::parsePace(vOptions.pace).value_or(Serve::kUsbPace);
    lServerOptions.verbose = vOptions.verbose;
    lServerOptions.log = [&lLog](const std::string& vLine) { lLog.add(vLine); };

    if (isVirtualBrick(vLink)) {
        Sim::VirtualBrick lBrick;
        const std::string lWorldError = prepareWorld(lBrick, vOptions);
        if (!lWorldError.empty()) {
            reportError(vContext, lWorldError);
            vExitCode = kExitUsage;
            return;
        }
        Serve::Server lServer(lBrick, lServerOptions);
        serveUntilStopped(lServer, &lBrick, "the virtual brick", vOptions, vContext, vExitCode);
        return;
    }
    if (!vOptions.sets.empty() || !vOptions.scenario.empty()) {
        reportError(vContext, "--set and --scenario set the virtual brick's world (--link sim://)");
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
    const std::string lWhat = "the brick at " + lLink->describe();
    Serve::Server lServer(std::move(lLink), lServerOptions);
    serveUntilStopped(lServer, nullptr, lWhat, vOptions, vContext, vExitCode);
}

void setupServeCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<ServeOptions>();
    auto* lCommand = vApp.add_subcommand(
        "serve", "Serve the brick --link names (sim:// for the virtual brick) to several clients "
                 "over TCP until interrupted");
    addServingOptions(*lCommand, *lOptions);
    addWorldOptions(*lCommand, *lOptions);
    lCommand->callback([lOptions, &vContext, &vExitCode] {
        runServe(vContext.options.link, *lOptions, vContext, vExitCode);
    });
}

} // namespace Cli
