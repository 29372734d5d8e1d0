#include "support/interruption.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>

namespace Cli {
namespace {

// The sending end of the armed Interruption's wake-up pair; global only because a signal
// handler can reach nothing else.
std::atomic<int> gSignalWake{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");
// The armed Interruption's token, for the same reason.
std::atomic<Comm::Cancellation*> gSignalCancellation{nullptr};
static_assert(std::atomic<Comm::Cancellation*>::is_always_lock_free,
              "the signal handler needs a lock-free pointer");

void onStopSignal(int vSignal) {
    const int lSavedErrno = errno;
    if (Comm::Cancellation* lToken = gSignalCancellation.load()) {
        lToken->cancel();
    }
    const int lFd = gSignalWake.load();
    if (lFd >= 0) {
        const auto lByte = static_cast<unsigned char>(vSignal);
        [[maybe_unused]] const ssize_t lSent = ::send(lFd, &lByte, 1, MSG_NOSIGNAL);
    }
    errno = lSavedErrno;
}

} // namespace

class Interruption::Handlers {
public:
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
};

Interruption::Handlers* Interruption::installHandlers(int vWake, Comm::Cancellation& vToken) {
    auto lHandlers = std::make_unique<Handlers>();
    gSignalWake = vWake;
    gSignalCancellation = &vToken;
    struct sigaction lAction {};
    lAction.sa_handler = onStopSignal;
    sigemptyset(&lAction.sa_mask);
    // Restarting keeps an exchange that a signal meets going to its end.
    lAction.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &lAction, &lHandlers->oldInt) != 0) {
        gSignalWake = -1;
        gSignalCancellation = nullptr;
        return nullptr;
    }
    if (::sigaction(SIGTERM, &lAction, &lHandlers->oldTerm) != 0) {
        HandlersEnd{}(lHandlers.release());
        return nullptr;
    }
    return lHandlers.release();
}

void Interruption::HandlersEnd::operator()(Handlers* vHandlers) const {
    ::sigaction(SIGINT, &vHandlers->oldInt, nullptr);
    ::sigaction(SIGTERM, &vHandlers->oldTerm, nullptr);
    gSignalWake = -1;
    gSignalCancellation = nullptr;
    delete vHandlers;
}

} // namespace Cli
