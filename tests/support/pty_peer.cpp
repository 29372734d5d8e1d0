/*
 * Plays the brick on the master side of a pseudo-terminal. The constructor opens both sides and
 * starts a thread that feeds serveFrames; each telegram is recorded and then given to the handler,
 * which may write back through the same master descriptor. That descriptor is atomic, and -1 in it
 * means hung up, which ends the thread's loop.
 */
#include "pty_peer.h"

#include "peer_io.h"
#include "raw_stream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace OstrelTest {
PtyPeer::PtyPeer(Handler vHandler) : lHandler(std::move(vHandler)) {
    const int lMasterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char lName[128] = {};
    if (lMasterFd < 0 || ::grantpt(lMasterFd) != 0 || ::unlockpt(lMasterFd) != 0 ||
        ::ptsname_r(lMasterFd, lName, sizeof lName) != 0) {
        if (lMasterFd >= 0) {
            ::close(lMasterFd);
        }
        return;
    }
    lPath = lName;
    lHeldTerminal = ::open(lName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Set before the thread starts, because run() ends at once when it finds -1 here.
    lMaster = lMasterFd;
    lThread = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() {
    // The thread must be joined before hangUp(), or the descriptor could be closed while it is
    // still reading.
    lStopping = true;
    if (lThread.joinable()) {
        lThread.join();
    }
    hangUp();
    if (lHeldTerminal >= 0) {
        ::close(lHeldTerminal);
    }
}

void PtyPeer::sendFrame(const Bytes& vTelegram) { sendRaw(framed(vTelegram)); }

void PtyPeer::sendRaw(const Bytes& vBytes) {
    const int lFd = lMaster;
    if (lFd >= 0) {
        (void)::write(lFd, vBytes.data(), vBytes.size());
    }
}

void PtyPeer::hangUp() {
    // The exchange gives the descriptor to one caller only, so a second hangUp() closes nothing.
    const int lFd = lMaster.exchange(-1);
    if (lFd >= 0) {
        ::close(lFd);
    }
}

std::vector<PtyPeer::Bytes> PtyPeer::received() {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lReceived;
}

// Only this thread closes the master before destruction (hangUp from the handler), so the
// descriptor stays valid while it reads.
void PtyPeer::run() {
    while (!lStopping && lMaster >= 0) {
        serveFrames(
            lMaster, lStopping, [this] { return lMaster >= 0; },
            [this](Bytes vTelegram) {
                {
                    // The lock ends before the handler runs, so the handler can call received()
                    // without deadlock.
                    std::lock_guard<std::mutex> lLock(lMutex);
                    lReceived.push_back(vTelegram);
                }
                lHandler(*this, vTelegram);
            });
    }
}

} // namespace OstrelTest
