#include "sim_command.h"

#include "scenario.h"
#include "server.h"
#include "world_console.h"

#include <ostrel/sim/virtual_brick.h>
#include <ostrel/sim/world_command.h>

#include <cerrno>
#include <fstream>
#include <ostream>
#include <unistd.h>
#include <vector>

namespace Cli {
namespace {

struct SimOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8765;
    bool pty = false;
    std::vector<std::string> sets;
    std::string scenario;
};

std::string tcpAddress(const std::string& vHost, std::uint16_t vPort) {
    const bool lIpv6 = vHost.find(':') != std::string::npos;
    return "tcp://" + (lIpv6 ? "[" + vHost + "]" : vHost) + ":" + std::to_string(vPort);
}

// Sets the world as the scenario file and then the --set lines say; "" or why it failed.
std::string prepareWorld(Sim::VirtualBrick& vBrick, const SimOptions& vOptions) {
    if (!vOptions.scenario.empty()) {
        std::ifstream lFile(vOptions.scenario);
        if (!lFile) {
            return "cannot read the scenario file " + vOptions.scenario;
        }
        const std::string lWhy = Sim::applyScenario(vBrick, lFile, vOptions.scenario);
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

// A terminal this process does not own (started with '&') must not be read: reading would
// stop the process.
bool mayReadConsole() {
    return !::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void runSim(const SimOptions& vOptions, CommandContext& vContext, int& vExitCode) {
    Sim::VirtualBrick lBrick;
    const std::string lWorldError = prepareWorld(lBrick, vOptions);
    if (!lWorldError.empty()) {
        reportError(vContext, lWorldError);
        vExitCode = kExitUsage;
        return;
    }

    Sim::ServerOptions lServerOptions;
    lServerOptions.host = vOptions.host;
    lServerOptions.port = vOptions.port;
    lServerOptions.pty = vOptions.pty;
    lServerOptions.log = [&vContext](const std::string& vLine) {
        vContext.err << "ostrel sim: " << vLine << std::endl;
    };
    Sim::Server lServer(lBrick, lServerOptions);
    const std::string lOpenError = lServer.open();
    if (!lOpenError.empty()) {
        reportError(vContext, lOpenError);
        vExitCode = kExitFailed;
        return;
    }
    if (lServer.reachableFromNetwork()) {
        vContext.err << "ostrel: warning: listening on " << vOptions.host
                     << ", not a loopback address: anyone who can reach this computer over the "
                        "network can drive the virtual brick\n";
    }

    if (!vContext.interruption.arm()) {
        reportError(vContext, "cannot set up signal handling");
        vExitCode = kExitFailed;
        return;
    }
    lServer.watch(vContext.interruption.fd(), [&lServer] {
        lServer.stop();
        return false;
    });
    Sim::WorldConsole lConsole(lBrick, vContext.out);
    if (mayReadConsole()) {
        lServer.watch(STDIN_FILENO, [&lConsole] {
            char lBytes[512];
            const ssize_t lRead = ::read(STDIN_FILENO, lBytes, sizeof lBytes);
            if (lRead > 0) {
                lConsole.take(lBytes, static_cast<std::size_t>(lRead));
                return true;
            }
            if (lRead < 0 && (errno == EINTR || errno == EAGAIN)) {
                return true;
            }
            lConsole.finish();
            return false;
        });
    }

    const std::string lAddress = tcpAddress(vOptions.host, lServer.port());
    if (vContext.options.json) {
        JsonObject lJson;
        lJson.addText("listening", lAddress);
        if (vOptions.pty) {
            lJson.addText("serialDevice", lServer.ptyPath());
        }
        vContext.out << lJson.str() << "\n";
    } else {
        vContext.out << "listening on " << lAddress << "\n";
        if (vOptions.pty) {
            vContext.out << "serial device " << lServer.ptyPath() << "\n";
        }
    }
    vContext.out.flush();

    const std::string lRunError = lServer.run();
    if (!lRunError.empty()) {
        reportError(vContext, lRunError);
        vExitCode = kExitFailed;
        return;
    }
    vExitCode = kExitOk;
}

} // namespace

void setupSimCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    auto lOptions = std::make_shared<SimOptions>();
    auto* lCommand = vApp.add_subcommand(
        "sim", "Serve a virtual brick over TCP (and a pseudo-terminal) until interrupted");
    lCommand
        ->add_option("--host", lOptions->host,
                     "Address to listen on; anything but loopback exposes the brick to the network")
        ->capture_default_str();
    lCommand->add_option("--port", lOptions->port, "TCP port; 0 lets the system choose")
        ->capture_default_str();
    lCommand->add_flag("--pty", lOptions->pty,
                       "Also serve on a pseudo-terminal, for programs that open serial devices");
    lCommand->add_option("--set", lOptions->sets,
                         "A world line applied at start, e.g. \"plug 1 touch\" (repeatable)");
    lCommand->add_option("--scenario", lOptions->scenario,
                         "A file of world lines applied at start, before --set");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { runSim(*lOptions, vContext, vExitCode); });
}

} // namespace Cli
