/*
 * Carries SIGINT and SIGTERM from a signal handler to ordinary code by two routes: a cancelled
 * token and a byte in a pipe. Arming creates the pipe, publishes it and the token in globals, then
 * installs the handler; the destructor takes this back in reverse. The waiting side polls the
 * pipe, so a signal ends a sleep early, and the first signal read is remembered.
 */
#include "interruption.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace Cli {
namespace {

// The write end of the armed Interruption's pipe; global only because a signal handler can
// reach nothing else.
std::atomic<int> gSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");
// The armed Interruption's token, for the same reason.
std::atomic<Comm::Cancellation*> gSignalCancellation{nullptr};
static_assert(std::atomic<Comm::Cancellation*>::is_always_lock_free,
              "the signal handler needs a lock-free pointer");

// Only lock-free loads, the cancel and a write happen here. errno is put back because the
// interrupted code may be about to read it.
void onStopSignal(int vSignal) {
    const int lSavedErrno = errno;
    if (Comm::Cancellation* lToken = gSignalCancellation.load()) {
        lToken->cancel();
    }
    const int lFd = gSignalPipe.load();
    if (lFd >= 0) {
        // The signal number itself is the message. A failed write can be ignored: the pipe is then
        // full, so bytes are already waiting.
        const auto lByte = static_cast<unsigned char>(vSignal);
        [[maybe_unused]] const ssize_t lWritten = ::write(lFd, &lByte, 1);
    }
    errno = lSavedErrno;
}

} // namespace

Interruption::~Interruption() {
    if (lRead < 0) {
        return;
    }
    ::sigaction(SIGINT, &lOldInt, nullptr);
    ::sigaction(SIGTERM, &lOldTerm, nullptr);
    // Cleared before the close, so that the handler cannot write to a descriptor number that is
    // closed or reused.
    gSignalPipe = -1;
    gSignalCancellation = nullptr;
    ::close(lRead);
    ::close(lWrite);
}

bool Interruption::arm() {
    if (lRead >= 0) {
        return true;
    }
    int lPipe[2];
    // Without O_NONBLOCK the read in requested() would hang whenever no signal had come.
    if (::pipe2(lPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    lRead = lPipe[0];
    lWrite = lPipe[1];
    // Both globals are set before the handlers go in, so even an immediate signal finds them.
    gSignalPipe = lWrite;
    gSignalCancellation = lCancellation.get();
    struct sigaction lAction {};
    lAction.sa_handler = onStopSignal;
    sigemptyset(&lAction.sa_mask);
    // Restarting keeps an exchange that a signal meets going to its end.
    lAction.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &lAction, &lOldInt) == 0 &&
           ::sigaction(SIGTERM, &lAction, &lOldTerm) == 0;
}

bool Interruption::requested() {
    // Once a signal is known the pipe is not read again, and the answer stays true.
    if (lSignal != 0 || lRead < 0) {
        return lSignal != 0;
    }
    unsigned char lByte = 0;
    if (::read(lRead, &lByte, 1) == 1) {
        lSignal = lByte;
    }
    return lSignal != 0;
}

bool Interruption::sleepUntil(std::chrono::steady_clock::time_point vUntil) {
    if (lRead < 0) {
        std::this_thread::sleep_until(vUntil);
        return true;
    }
    while (!requested()) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of returning before vUntil.
        const auto lLeft =
            std::chrono::ceil<std::chrono::milliseconds>(vUntil - std::chrono::steady_clock::now());
        if (lLeft.count() <= 0) {
            return true;
        }
        // The result is not needed: after a timeout, a byte or an interrupted call, the loop looks
        // at the signal and the clock again.
        pollfd lWait{lRead, POLLIN, 0};
        ::poll(&lWait, 1, static_cast<int>(lLeft.count()));
    }
    return false;
}

} // namespace Cli
