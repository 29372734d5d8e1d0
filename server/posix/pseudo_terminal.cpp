/*
 * Opens a pseudo-terminal step by step: the master, access to its slave, then the slave itself,
 * whose path only the master can tell. The slave must be unlocked before it can be opened. The
 * first failure ends the attempt with a result that carries only an error text.
 */
#include "pseudo_terminal.h"

#include <ostrel/system_error.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>

namespace Serve {
namespace {

// Takes errno as a value, since building the message could change it.
PseudoTerminal failed(const char* vStep, int vErrno) {
    PseudoTerminal lTerminal;
    lTerminal.error =
        std::string("cannot open a pseudo-terminal: ") + vStep + ": " + Comm::errnoText(vErrno);
    return lTerminal;
}

} // namespace

PseudoTerminal openPseudoTerminal() {
    PseudoTerminal lTerminal;
    lTerminal.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!lTerminal.master.valid()) {
        return failed("posix_openpt", errno);
    }
    if (::grantpt(lTerminal.master.get()) != 0) {
        return failed("grantpt", errno);
    }
    if (::unlockpt(lTerminal.master.get()) != 0) {
        return failed("unlockpt", errno);
    }
    char lPath[128] = {};
    if (::ptsname_r(lTerminal.master.get(), lPath, sizeof lPath) != 0) {
        return failed("ptsname", errno);
    }
    lTerminal.path = lPath;
    lTerminal.slave = UniqueFd(::open(lPath, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!lTerminal.slave.valid()) {
        return failed(lPath, errno);
    }
    termios lSettings{};
    if (::tcgetattr(lTerminal.slave.get(), &lSettings) != 0) {
        return failed("tcgetattr", errno);
    }
    ::cfmakeraw(&lSettings);
    if (::tcsetattr(lTerminal.slave.get(), TCSANOW, &lSettings) != 0) {
        return failed("tcsetattr", errno);
    }
    // The flags are read first so that F_SETFL adds O_NONBLOCK and keeps the others.
    const int lFlags = ::fcntl(lTerminal.master.get(), F_GETFL, 0);
    ::fcntl(lTerminal.master.get(), F_SETFL, lFlags | O_NONBLOCK);
    return lTerminal;
}

} // namespace Serve
