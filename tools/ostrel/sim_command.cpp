/*
 * Runs a virtual brick as a server until a signal stops it. The subcommand's callback hands the
 * parsed options to a run function that prepares the world, opens the server, starts the optional
 * web view and sets up signal handling, in that order, before it enters the server's loop. One
 * brick object lies under the server, the web view and the console that takes lines from standard
 * input. Signals reach the loop as a byte in a pipe. A failure on the way is printed to the error
 * stream and ends the run with a matching exit code.
 */
#include "sim_command.h"

#include "scenario.h"
#include "server.h"
#include "world_console.h"

#if OSTREL_HAVE_WEB
#include "virtual_brick_source.h"
#include "web_server.h"
#endif

#include <ostrel/sim/virtual_brick.h>
#include <ostrel/sim/world_command.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <ostream>
#include <unistd.h>
#include <vector>

namespace Cli {
namespace {

// The values here are the defaults; the parser overwrites only those whose option is given.
struct SimOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8765;
    bool pty = false;
    std::vector<std::string> sets;
    std::string scenario;
    int webPort = -1; ///< -1: no web view.
    std::string webHost = "127.0.0.1";
};

// The write end of the pipe that turns SIGINT and SIGTERM into something the server's loop can
// wait for. Global only because a signal handler can reach nothing else.
std::atomic<int> gStopPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");

void onStopSignal(int) {
    // The handler may run between a failed call and the test of its errno, and write can change
    // errno, so the old value is put back at the end.
    const int lSavedErrno = errno;
    const int lFd = gStopPipe.load();
    if (lFd >= 0) {
        const char lByte = 1;
        [[maybe_unused]] const ssize_t lWritten = ::write(lFd, &lByte, 1);
    }
    errno = lSavedErrno;
}

/// While it lives, SIGINT and SIGTERM make readFd() readable instead of ending the process.
class StopSignals {
public:
    StopSignals() {
        int lPipe[2];
        // Non-blocking, so that a write from the handler cannot hang on a full pipe; close-on-exec
        // keeps both ends out of programs started later. When this fails, lRead stays -1, which
        // readFd() reports and the destructor takes as nothing to undo.
        if (::pipe2(lPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            return;
        }
        lRead = lPipe[0];
        lWrite = lPipe[1];
        // Set before the handlers are installed, so that the first signal already finds a pipe to
        // write to.
        gStopPipe = lWrite;
        struct sigaction lAction {};
        lAction.sa_handler = onStopSignal;
        sigemptyset(&lAction.sa_mask);
        ::sigaction(SIGINT, &lAction, &lOldInt);
        ::sigaction(SIGTERM, &lAction, &lOldTerm);
    }
    // The old handlers come back first, then the global is cleared, and the descriptors are closed
    // last. Closing earlier would let a signal write to a number that is closed or already belongs
    // to another file.
    ~StopSignals() {
        if (lRead < 0) {
            return;
        }
        ::sigaction(SIGINT, &lOldInt, nullptr);
        ::sigaction(SIGTERM, &lOldTerm, nullptr);
        gStopPipe = -1;
        ::close(lRead);
        ::close(lWrite);
    }
    // A copy would restore the handlers and close the same two descriptors a second time.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// -1 when no pipe could be made.
    int readFd() const { return lRead; }

private:
    int lRead = -1;
    int lWrite = -1;
    struct sigaction lOldInt {};
    struct sigaction lOldTerm {};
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
    // These lines run after the scenario, so they can change what it set. The first line that
    // fails ends the loop, with the lines before it already applied.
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
    // Input from a pipe or a file passes the first test; a terminal passes only while this process
    // group is in its foreground.
    return !::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

#if OSTREL_HAVE_WEB
/// The live page of the brick, served while it lives.
struct WebView {
    explicit WebView(Sim::VirtualBrick& vBrick, const Web::WebOptions& vOptions)
        : source(vBrick), server(source, vOptions) {}
    // Must stay declared before server: members are built in this order and server takes source in
    // its constructor. Destruction runs the other way, so server goes first.
    Web::VirtualBrickSource source;
    Web::WebServer server;
};

std::string httpAddress(const std::string& vHost, std::uint16_t vPort) {
    const bool lIpv6 = vHost.find(':') != std::string::npos;
    return "http://" + (lIpv6 ? "[" + vHost + "]" : vHost) + ":" + std::to_string(vPort) + "/";
}

// Starts the web view when asked; "" or why it cannot be served.
std::string startWebView(Sim::VirtualBrick& vBrick, const SimOptions& vOptions,
                         CommandContext& vContext, std::unique_ptr<WebView>& vView) {
    if (vOptions.webPort < 0) {
        return "";
    }
    Web::WebOptions lOptions;
    lOptions.host = vOptions.webHost;
    // The cast loses nothing: negative values returned above, and the check on --web lets through
    // 0 to 65535 only.
    lOptions.port = static_cast<std::uint16_t>(vOptions.webPort);
    vView = std::make_unique<WebView>(vBrick, lOptions);
    const std::string lError = vView->server.open();
    if (!lError.empty()) {
        return lError;
    }
    if (vView->server.reachableFromNetwork()) {
        vContext.err << "ostrel: warning: web view on " << vOptions.webHost
                     << ", not a loopback address: anyone who can reach this computer over the "
                        "network can watch the brick and change its world\n";
    }
    vView->server.start();
    return "";
}
#else
// Empty, so that runSim can hold a pointer to a WebView in both builds; in this one the pointer
// stays null.
struct WebView {};

std::string startWebView(Sim::VirtualBrick&, const SimOptions& vOptions, CommandContext&,
                         std::unique_ptr<WebView>&) {
    return vOptions.webPort < 0 ? ""
                                : "this ostrel was built without the web view (it needs "
                                  "cpp-httplib and nlohmann-json)";
}
#endif

void runSim(const SimOptions& vOptions, CommandContext& vContext, int& vExitCode) {
    // Declared first and so destroyed last: the server, the web view and the console below are all
    // built on it.
    Sim::VirtualBrick lBrick;
    const std::string lWorldError = prepareWorld(lBrick, vOptions);
    if (!lWorldError.empty()) {
        vContext.err << "ostrel: " << lWorldError << "\n";
        // A bad scenario or --set line counts as a usage error; the failures further down give
        // kExitFailed instead.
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
        vContext.err << "ostrel: " << lOpenError << "\n";
        vExitCode = kExitFailed;
        return;
    }
    if (lServer.reachableFromNetwork()) {
        vContext.err << "ostrel: warning: listening on " << vOptions.host
                     << ", not a loopback address: anyone who can reach this computer over the "
                        "network can drive the virtual brick\n";
    }

    std::unique_ptr<WebView> lWebView;
    const std::string lWebError = startWebView(lBrick, vOptions, vContext, lWebView);
    if (!lWebError.empty()) {
        vContext.err << "ostrel: " << lWebError << "\n";
        vExitCode = kExitFailed;
        return;
    }

    // From here until this function returns, SIGINT and SIGTERM no longer end the process but make
    // the pipe readable.
    StopSignals lStopSignals;
    if (lStopSignals.readFd() < 0) {
        vContext.err << "ostrel: cannot set up signal handling\n";
        vExitCode = kExitFailed;
        return;
    }
    // The byte is left unread in the pipe, since one wake-up is enough: the callback stops the
    // server and returns false.
    lServer.watch(lStopSignals.readFd(), [&lServer] {
        lServer.stop();
        return false;
    });
    // Declared outside the if because the watch callback refers to it, and the callback can be
    // called until run() returns.
    Sim::WorldConsole lConsole(lBrick, vContext.out);
    if (mayReadConsole()) {
        lServer.watch(STDIN_FILENO, [&lConsole] {
            char lBytes[512];
            const ssize_t lRead = ::read(STDIN_FILENO, lBytes, sizeof lBytes);
            if (lRead > 0) {
                lConsole.take(lBytes, static_cast<std::size_t>(lRead));
                return true;
            }
            // An interrupted read, or one with nothing ready, is not the end of input, so the
            // callback returns true as it does after data. Zero bytes or another error falls
            // through to finish().
            if (lRead < 0 && (errno == EINTR || errno == EAGAIN)) {
                return true;
            }
            lConsole.finish();
            return false;
        });
    }

    // The port comes from the server and not from the options, because with --port 0 the system
    // chooses it while the server opens.
    vContext.out << "listening on " << tcpAddress(vOptions.host, lServer.port()) << "\n";
    if (vOptions.pty) {
        vContext.out << "serial device " << lServer.ptyPath() << "\n";
    }
#if OSTREL_HAVE_WEB
    if (lWebView) {
        vContext.out << "web view on " << httpAddress(vOptions.webHost, lWebView->server.port())
                     << "\n";
    }
#endif
    // run() blocks until the server stops, so without the flush a program that reads these lines
    // through a pipe could wait for the address all that time.
    vContext.out.flush();

    const std::string lRunError = lServer.run();
    if (!lRunError.empty()) {
        vContext.err << "ostrel: " << lRunError << "\n";
        vExitCode = kExitFailed;
        return;
    }
    vExitCode = kExitOk;
}

} // namespace

void setupSimCommand(CLI::App& vApp, CommandContext& vContext, int& vExitCode) {
    // Shared because parsing happens after this function has returned: the options write into
    // these fields, and the callback's copy of the pointer keeps them alive. vContext and
    // vExitCode are captured by reference and must outlive the parsing too.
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
    lCommand
        ->add_option("--web", lOptions->webPort,
                     "Also serve a live web page of the brick on this port (0: the system "
                     "chooses)")
        ->check(CLI::Range(0, 65535));
    lCommand
        ->add_option("--web-host", lOptions->webHost,
                     "Address for the web page; anything but loopback exposes the brick's world")
        ->capture_default_str();
    lCommand->add_option("--scenario", lOptions->scenario,
                         "A file of world lines applied at start, before --set");
    lCommand->callback(
        [lOptions, &vContext, &vExitCode] { runSim(*lOptions, vContext, vExitCode); });
}

} // namespace Cli
