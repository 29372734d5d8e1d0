/*
 * Acts as the far end of a TCP connection on the loopback interface. The constructor opens a
 * listener and starts a thread that accepts one client at a time, records each telegram and passes
 * it to the handler. Tests and handlers answer through sendFrame or sendRaw, which use the current
 * client's descriptor. Dropping the client ends its session and lets the thread accept the next
 * one.
 */
#include "loopback_peer.h"

#include "peer_io.h"
#include "raw_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace OstrelTest {
namespace {

// The longest the accept loop waits before it looks at lStopping again, which keeps the
// destructor's join short.
constexpr int kPollMs = 10;

} // namespace

LoopbackPeer::LoopbackPeer(Handler vHandler) : lHandler(std::move(vHandler)) {
    lListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Small, so that a peer that stops reading fills it soon; accepted sockets inherit it.
    const int lReceiveBuffer = 4096;
    ::setsockopt(lListener, SOL_SOCKET, SO_RCVBUF, &lReceiveBuffer, sizeof lReceiveBuffer);
    // The port stays 0, so the system picks a free one; getsockname reads it back for uri().
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lListener, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress);
    ::listen(lListener, 4);
    socklen_t lSize = sizeof lAddress;
    ::getsockname(lListener, reinterpret_cast<sockaddr*>(&lAddress), &lSize);
    lPort = ntohs(lAddress.sin_port);
    // Started last, because the thread uses the listener at once.
    lThread = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
    lStopping = true;
    // The thread must have ended before the listener is closed, since it polls and accepts on it.
    lThread.join();
    dropClient();
    ::close(lListener);
}

std::string LoopbackPeer::uri() const { return "tcp://127.0.0.1:" + std::to_string(lPort); }

void LoopbackPeer::sendFrame(const Bytes& vTelegram) { sendRaw(framed(vTelegram)); }

void LoopbackPeer::sendRaw(const Bytes& vBytes) {
    const int lFd = lClient;
    if (lFd >= 0) {
        (void)::send(lFd, vBytes.data(), vBytes.size(), MSG_NOSIGNAL);
    }
}

void LoopbackPeer::dropClient() {
    // The exchange hands the descriptor to one caller, so it is closed once even if the test and
    // the thread both drop the client.
    const int lFd = lClient.exchange(-1);
    if (lFd >= 0) {
        ::shutdown(lFd, SHUT_RDWR);
        ::close(lFd);
    }
}

std::vector<LoopbackPeer::Bytes> LoopbackPeer::received() {
    std::lock_guard<std::mutex> lLock(lMutex);
    return lReceived;
}

void LoopbackPeer::run() {
    while (!lStopping) {
        pollfd lPoll{lListener, POLLIN, 0};
        if (::poll(&lPoll, 1, kPollMs) <= 0) {
            continue;
        }
        const int lFd = ::accept4(lListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (lFd < 0) {
            continue;
        }
        // Set before serving: the session goes on while lClient equals this descriptor, and the
        // handler's replies are sent through it.
        lClient = lFd;
        serve(lFd);
        dropClient();
    }
}

void LoopbackPeer::serve(int vClient) {
    serveFrames(
        vClient, lStopping, [this, vClient] { return lClient == vClient; },
        [this](Bytes vTelegram) {
            {
                // The lock ends with this block, before the handler runs, so a handler can call
                // received() without deadlock.
                std::lock_guard<std::mutex> lLock(lMutex);
                lReceived.push_back(vTelegram);
            }
            lHandler(*this, vTelegram);
        });
}

} // namespace OstrelTest
