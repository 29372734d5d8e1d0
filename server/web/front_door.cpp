/*
 * Holds HTTP connections while they have no whole request head, so that a slow or silent client
 * costs a list entry and not a worker. One thread, run(), polls the listening socket, the waiting
 * connections and two pipes, and passes a connection to lReady once its head is complete.
 * giveBack() returns it for a next request and wakes that thread. lMutex guards the returned list,
 * the stop flag and the connection counts; lWaiting has no lock and belongs to the door's thread
 * until stop() has joined it.
 */
#include "front_door.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace Web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 4096;

// Sends a whole short answer if the socket takes it now, and closes the connection after it:
// the door never waits on a client it is turning away.
void answerAndClose(int vFd, const char* vStatus, const std::string& vWhy) {
    // The length counts the added newline: "the request came too slowly" is 27 characters, so
    // Content-Length says 28.
    const std::string lBody = vWhy + "\n";
    const std::string lAnswer = std::string("HTTP/1.1 ") + vStatus +
                                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                std::to_string(lBody.size()) + "\r\nConnection: close\r\n\r\n" +
                                lBody;
    // What the client sent and nobody read would make the close a reset, which may reach the
    // client before the answer does.
    char lDiscard[kReadChunk];
    while (::recv(vFd, lDiscard, sizeof lDiscard, MSG_DONTWAIT) > 0) {
    }
    (void)::send(vFd, lAnswer.data(), lAnswer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(vFd, SHUT_WR);
}

// Both ends are non-blocking: draining the wake pipe must end when it is empty, and a writer must
// not hang on a full one, which is readable anyway. On failure neither argument is changed.
bool makePipe(Serve::UniqueFd& vRead, Serve::UniqueFd& vWrite) {
    int lEnds[2];
    if (::pipe2(lEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    vRead = Serve::UniqueFd(lEnds[0]);
    vWrite = Serve::UniqueFd(lEnds[1]);
    return true;
}

// Searches all that has arrived, so a blank line split between two reads is still found. Bytes of
// a body or of a next request may follow it.
bool headWhole(const std::string& vPending) {
    return vPending.find("\r\n\r\n") != std::string::npos;
}

} // namespace

// Any family but IPv6 is read as IPv4. Ports come in network byte order: the bytes 1F 90 give
// 8080.
void addressAndPort(const sockaddr_storage& vSocketAddress, std::string& vAddress, int& vPort) {
    char lText[INET6_ADDRSTRLEN] = "";
    if (vSocketAddress.ss_family == AF_INET6) {
        const auto& lV6 = reinterpret_cast<const sockaddr_in6&>(vSocketAddress);
        ::inet_ntop(AF_INET6, &lV6.sin6_addr, lText, sizeof lText);
        vPort = ntohs(lV6.sin6_port);
    } else {
        const auto& lV4 = reinterpret_cast<const sockaddr_in&>(vSocketAddress);
        ::inet_ntop(AF_INET, &lV4.sin_addr, lText, sizeof lText);
        vPort = ntohs(lV4.sin_port);
    }
    vAddress = lText;
}

// The door must outlive its connections, because each one's destructor calls back into it.
Connection::Connection(FrontDoor& vDoor, Serve::UniqueFd vFd, std::string vAddress, int vPort)
    : lDoor(vDoor), lFd(std::move(vFd)), lAddress(std::move(vAddress)), lPort(vPort) {}

// Its place is free before the client can see the close.
Connection::~Connection() { lDoor.forget(lAddress); }

FrontDoor::FrontDoor(Serve::UniqueFd vListening, Limits vLimits, Ready vReady)
    : lListening(std::move(vListening)), lLimits(vLimits), lReady(std::move(vReady)) {
    // Without its pipes the thread could be neither stopped nor woken, so the listener is dropped,
    // which makes start() do nothing.
    if (!makePipe(lStopRead, lStopWrite) || !makePipe(lWakeRead, lWakeWrite)) {
        lListening.reset();
    }
}

FrontDoor::~FrontDoor() { stop(); }

// A second call starts no second thread, and a stopped door cannot be started again, since stop()
// drops the listener.
void FrontDoor::start() {
    if (!lThread.joinable() && lListening.valid()) {
        lThread = std::thread([this] { run(); });
    }
}

// Must not be called from lReady: that runs on the door's own thread, which cannot join itself. A
// second call returns at once, even if the first is still joining.
void FrontDoor::stop() {
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        if (lStopped) {
            return;
        }
        lStopped = true;
    }
    if (lStopWrite.valid()) {
        (void)::write(lStopWrite.get(), "s", 1);
    }
    if (lThread.joinable()) {
        lThread.join();
    }
    // Only after the join may this thread touch lWaiting.
    lWaiting.clear();
    lListening.reset();
    // The connections are swapped out and destroyed after the lock is released, since their
    // destructors lock lMutex again in forget().
    std::vector<std::unique_ptr<Connection>> lLeft;
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        lLeft.swap(lReturned);
    }
}

void FrontDoor::giveBack(std::unique_ptr<Connection> vConnection) {
    {
        std::lock_guard<std::mutex> lLock(lMutex);
        if (!lStopped) {
            lReturned.push_back(std::move(vConnection));
        }
    }
    // Closed here, outside the lock, when the door has stopped.
    vConnection.reset();
    (void)::write(lWakeWrite.get(), "w", 1);
}

// Gives back the place admit() counted. The caller must not hold lMutex. An address leaves the map
// with its last connection, so the map does not grow with every client ever seen.
void FrontDoor::forget(const std::string& vAddress) {
    std::lock_guard<std::mutex> lLock(lMutex);
    const auto lFound = lPerAddress.find(vAddress);
    if (lFound != lPerAddress.end() && --lFound->second == 0) {
        lPerAddress.erase(lFound);
    }
    --lOpen;
}

void FrontDoor::run() {
    std::vector<pollfd> lPolled;
    for (;;) {
        std::vector<std::unique_ptr<Connection>> lBack;
        {
            std::lock_guard<std::mutex> lLock(lMutex);
            lBack.swap(lReturned);
        }
        char lDrain[64];
        while (::read(lWakeRead.get(), lDrain, sizeof lDrain) > 0) {
        }
        const Clock::time_point lNow = Clock::now();
        // A returned connection may already hold its whole next request. Those bytes are out of
        // the socket, so poll() would not report them and the head has to be checked here.
        for (auto& lConnection : lBack) {
            lConnection->deadline =
                lNow + (lConnection->pending.empty() ? lLimits.idle : lLimits.request);
            if (handOnIfWhole(lConnection)) {
                lWaiting.push_back(std::move(lConnection));
            }
        }
        lBack.clear();

        // Too slow: a silent kept-alive connection is simply closed, a half-sent head is told.
        lWaiting.erase(std::remove_if(lWaiting.begin(), lWaiting.end(),
                                      [lNow](const std::unique_ptr<Connection>& vConnection) {
                                          if (vConnection->deadline > lNow) {
                                              return false;
                                          }
                                          if (!vConnection->pending.empty()) {
                                              answerAndClose(vConnection->fd(),
                                                             "408 Request Timeout",
                                                             "the request came too slowly");
                                          }
                                          return true;
                                      }),
                       lWaiting.end());

        // With nobody waiting the poll lasts the idle time; otherwise it ends by the earliest
        // deadline.
        Clock::time_point lNext = lNow + lLimits.idle;
        lPolled.assign({{lStopRead.get(), POLLIN, 0},
                        {lWakeRead.get(), POLLIN, 0},
                        {lListening.get(), POLLIN, 0}});
        for (const auto& lConnection : lWaiting) {
            lPolled.push_back({lConnection->fd(), POLLIN, 0});
            lNext = std::min(lNext, lConnection->deadline);
        }
        // The cast drops fractions, so 2.7 ms would become 2 and wake the loop before the
        // deadline; adding one makes it 3.
        const auto lWait =
            std::chrono::duration_cast<std::chrono::milliseconds>(lNext - lNow).count() + 1;
        if (::poll(lPolled.data(), lPolled.size(), static_cast<int>(lWait)) < 0 && errno != EINTR) {
            return;
        }
        if (lPolled[0].revents != 0) {
            return;
        }
        // Walked from the end so that a connection gone from the list moves none not yet seen.
        for (std::size_t lIndex = lWaiting.size(); lIndex-- > 0;) {
            // Entry 3 + lIndex matches lWaiting[lIndex] because the list has not changed since it
            // was polled. read() returns false also for a connection it has handed on, whose empty
            // pointer is erased here.
            if (lPolled[3 + lIndex].revents != 0 && !read(lWaiting[lIndex])) {
                lWaiting.erase(lWaiting.begin() + static_cast<std::ptrdiff_t>(lIndex));
            }
        }
        // Comes after the walk because admitting can add to lWaiting or erase from it, which would
        // break the match with lPolled.
        if (lPolled[2].revents != 0) {
            accept();
        }
    }
}

void FrontDoor::accept() {
    // Takes all that are queued, up to the first failure. The listener has to be non-blocking, or
    // the last call would hold up the whole door.
    for (;;) {
        sockaddr_storage lPeer{};
        socklen_t lSize = sizeof lPeer;
        const int lFd = ::accept4(lListening.get(), reinterpret_cast<sockaddr*>(&lPeer), &lSize,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (lFd < 0) {
            // EAGAIN: none left; anything else (out of descriptors, a connection reset before
            // it was taken) is tried again at the next wake-up.
            return;
        }
        std::string lAddress;
        int lPort = 0;
        addressAndPort(lPeer, lAddress, lPort);
        admit(Serve::UniqueFd(lFd), lAddress, lPort);
    }
}

void FrontDoor::admit(Serve::UniqueFd vFd, const std::string& vAddress, int vPort) {
    // Runs twice at most: a newcomer may push out one connection, and is refused if that did not
    // help.
    for (bool lMadeRoom = false;; lMadeRoom = true) {
        bool lAddressFull = false;
        {
            std::lock_guard<std::mutex> lLock(lMutex);
            const auto lCount = lPerAddress.find(vAddress);
            lAddressFull = lCount != lPerAddress.end() && lCount->second >= lLimits.perAddress;
            if (!lAddressFull && lOpen < lLimits.total) {
                // Counted before the Connection exists; its destructor takes the count back.
                // Connections handed to lReady therefore still count towards both limits.
                ++lPerAddress[vAddress];
                ++lOpen;
                break;
            }
        }
        // Connections that only keep a slot cannot keep a newcomer out: the idlest of those
        // that have sent nothing makes room, as at the brick's port.
        if (lMadeRoom || !closeIdlest(lAddressFull ? &vAddress : nullptr)) {
            answerAndClose(vFd.get(), "503 Service Unavailable",
                           "too many connections; close some and try again");
            return;
        }
    }
    auto lConnection = std::make_unique<Connection>(*this, std::move(vFd), vAddress, vPort);
    lConnection->deadline = Clock::now() + lLimits.idle;
    lWaiting.push_back(std::move(lConnection));
}

// With an address given, only that client's connections are candidates, otherwise anyone's. With
// an idle time of 30 s, two that began waiting at 10 s and 14 s have deadlines 40 and 44, so the
// first is closed. Returns false when no waiting connection is silent.
bool FrontDoor::closeIdlest(const std::string* vAddress) {
    auto lIdlest = lWaiting.end();
    for (auto lAt = lWaiting.begin(); lAt != lWaiting.end(); ++lAt) {
        const Connection& lConnection = **lAt;
        // A silent one's deadline is the idle time after it last came to wait.
        if (lConnection.pending.empty() &&
            (vAddress == nullptr || lConnection.address() == *vAddress) &&
            (lIdlest == lWaiting.end() || lConnection.deadline < (*lIdlest)->deadline)) {
            lIdlest = lAt;
        }
    }
    if (lIdlest == lWaiting.end()) {
        return false;
    }
    // Its destructor frees its place (and takes the lock).
    lWaiting.erase(lIdlest);
    return true;
}

// Returns whether the connection stays in lWaiting; false covers a closed or failed socket, a
// refused head and one handed on.
bool FrontDoor::read(std::unique_ptr<Connection>& vConnection) {
    char lChunk[kReadChunk];
    const ssize_t lRead = ::recv(vConnection->fd(), lChunk, sizeof lChunk, 0);
    if (lRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
    }
    if (lRead <= 0) {
        return false;
    }
    // Only the first bytes set the request deadline, so sending a byte now and then does not
    // extend it.
    if (vConnection->pending.empty()) {
        vConnection->deadline = Clock::now() + lLimits.request;
    }
    vConnection->pending.append(lChunk, static_cast<std::size_t>(lRead));
    if (!handOnIfWhole(vConnection)) {
        return false;
    }
    // Tested only while the head is incomplete: with a limit of 8000, 7900 bytes plus a chunk of
    // 4096 are refused only if the blank line is still missing.
    if (vConnection->pending.size() >= lLimits.maxHead) {
        answerAndClose(vConnection->fd(), "431 Request Header Fields Too Large",
                       "the request head is too long");
        return false;
    }
    return true;
}

// True means the caller still owns the connection. After false it has been moved away and must not
// be used.
bool FrontDoor::handOnIfWhole(std::unique_ptr<Connection>& vConnection) {
    if (!headWhole(vConnection->pending)) {
        return true;
    }
    lReady(std::move(vConnection));
    return false;
}

} // namespace Web
