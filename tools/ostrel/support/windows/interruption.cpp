#include "support/interruption.h"

#include <atomic>
#include <csignal>
#include <windows.h>

namespace Cli {
namespace {

// The sending end of the armed Interruption's wake-up pair and its token; global because the
// console control handler can reach nothing else. The system calls it on a thread of its own.
std::atomic<int> gConsoleWake{-1};
std::atomic<Comm::Cancellation*> gConsoleCancellation{nullptr};

// How long a console being closed waits for the command to stop what it set going; Windows
// ends the process when the handler returns, and at the latest after about 5 s.
constexpr DWORD kCloseGraceMs = 3000;

BOOL WINAPI onConsoleEvent(DWORD vEvent) {
    int lSignal = 0;
    if (vEvent == CTRL_C_EVENT || vEvent == CTRL_BREAK_EVENT) {
        lSignal = SIGINT;
    } else if (vEvent == CTRL_CLOSE_EVENT || vEvent == CTRL_LOGOFF_EVENT ||
               vEvent == CTRL_SHUTDOWN_EVENT) {
        lSignal = SIGTERM;
    } else {
        return FALSE;
    }
    if (Comm::Cancellation* lToken = gConsoleCancellation.load()) {
        lToken->cancel();
    }
    const int lWake = gConsoleWake.load();
    if (lWake >= 0) {
        const char lByte = static_cast<char>(lSignal);
        ::send(static_cast<SOCKET>(lWake), &lByte, 1, 0);
    }
    if (lSignal == SIGTERM) {
        ::Sleep(kCloseGraceMs);
    }
    return TRUE;
}

} // namespace

class Interruption::Handlers {};

Interruption::Handlers* Interruption::installHandlers(int vWake, Comm::Cancellation& vToken) {
    gConsoleWake = vWake;
    gConsoleCancellation = &vToken;
    if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        gConsoleWake = -1;
        gConsoleCancellation = nullptr;
        return nullptr;
    }
    return new Handlers;
}

void Interruption::HandlersEnd::operator()(Handlers* vHandlers) const {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    gConsoleWake = -1;
    gConsoleCancellation = nullptr;
    delete vHandlers;
}

} // namespace Cli
