#include "admission.h"

#include "system_io.h"

#include <algorithm>

namespace Serve {
namespace {

// Connections accepted per turn, so that a flood of them does not stall the clients served.
constexpr int kAcceptsPerTurn = 16;

// The numeric flags keep getnameinfo from looking names up, which could block the caller. An IPv6
// host itself contains colons, so it is put in brackets to keep its last group apart from the
// port.
std::string peerName(const sockaddr_storage& vAddress, socklen_t vSize) {
    char lHost[NI_MAXHOST] = {};
    char lPort[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&vAddress), vSize, lHost, sizeof lHost,
                      lPort, sizeof lPort, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "tcp client";
    }
    const std::string lHostText(lHost);
    return "tcp client " +
           (lHostText.find(':') == std::string::npos ? lHostText : "[" + lHostText + "]") + ":" +
           lPort;
}

} // namespace

void Admission::accept(int vListening, Clock::time_point vNow) {
    for (int lTurn = 0; lTurn < kAcceptsPerTurn && lWaiting.size() < lOptions.maxClients; ++lTurn) {
        sockaddr_storage lAddress{};
        socklen_t lSize = sizeof lAddress;
        const int lFd = acceptClient(vListening, lAddress, lSize);
        if (lFd < 0) {
            const int lError = lastError();
            if (!isTransient(lError)) {
                lLog.event("accept: " + errorText(lError));
            }
            return;
        }
        // Turns off Nagle's algorithm, so that a small reply is not held back while earlier data
        // awaits acknowledgement.
        const int lNoDelay = 1;
        ::setsockopt(lFd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&lNoDelay),
                     sizeof lNoDelay);
        if (lTcpClients < lOptions.maxClients) {
            admit(UniqueFd(lFd), peerName(lAddress, lSize), vNow);
            continue;
        }
        // Logged once per full spell: lFull stays set until admitWaiting() finds the queue empty
        // and a slot free.
        if (!lFull) {
            lLog.event(std::to_string(lOptions.maxClients) +
                       " clients connected: further connections wait up to " +
                       milliseconds(lOptions.admissionWait) + " for a slot");
            lFull = true;
        }
        lWaiting.push_back({UniqueFd(lFd), peerName(lAddress, lSize), vNow});
    }
}

void Admission::admit(UniqueFd vFd, std::string vName, Clock::time_point vNow) {
    auto lClient = std::make_unique<Connection>();
    lClient->fd = std::move(vFd);
    lClient->name = std::move(vName);
    // Both times start at admission, so time spent in the queue does not count as idleness.
    lClient->lastInput = vNow;
    lClient->lastWork = vNow;
    lLog.connection(lClient->name + " connected");
    lConnections.push_back(std::move(lClient));
    ++lTcpClients;
}

void Admission::admitWaiting(Clock::time_point vNow) {
    while (!lWaiting.empty() && lTcpClients < lOptions.maxClients) {
        admit(std::move(lWaiting.front().fd), std::move(lWaiting.front().name), vNow);
        lWaiting.pop_front();
    }
    if (lWaiting.empty() && lTcpClients < lOptions.maxClients) {
        lFull = false;
    }
    lPaused = !lWaiting.empty() && allWaitingOnBrick();
    lLookedAt = vNow;
}

void Admission::expire(Clock::time_point vNow) {
    if (lPaused) {
        // Every slot was held by a client waiting on the brick: the brick is slow, nobody hogs
        // a slot, and the newcomers' wait did not run meanwhile.
        for (Newcomer& lNewcomer : lWaiting) {
            lNewcomer.since = std::min(lNewcomer.since + (vNow - lLookedAt), vNow);
        }
    }
    while (!lWaiting.empty() && vNow >= lWaiting.front().since + lOptions.admissionWait) {
        lLog.connection(lWaiting.front().name + ": no slot came free within " +
                        milliseconds(lOptions.admissionWait) + "; closed");
        lWaiting.pop_front();
    }
    if (!lWaiting.empty() && lTcpClients >= lOptions.maxClients) {
        Connection* lIdlest = idlest();
        if (lIdlest != nullptr && vNow >= lIdlest->lastWork + lOptions.idleWhenFull) {
            lLog.drop(*lIdlest, "no work for the brick in " + milliseconds(lOptions.idleWhenFull) +
                                    " while connections wait for a slot");
        }
    }
}

void Admission::nextDeadline(std::optional<Clock::time_point>& vSoonest) const {
    // While paused, what ends the pause (a reply, a client's input) wakes the loop anyway.
    if (!lWaiting.empty() && !lPaused) {
        earliest(vSoonest, lWaiting.front().since + lOptions.admissionWait);
        if (const Connection* lIdlest = idlest()) {
            earliest(vSoonest, lIdlest->lastWork + lOptions.idleWhenFull);
        }
    }
}

bool Admission::allWaitingOnBrick() const {
    std::size_t lWaitingOnBrick = 0;
    for (const auto& lConnection : lConnections) {
        if (lConnection->fd.valid() && !lConnection->pty && !lConnection->dropped) {
            if (!lConnection->waitingOnBrick()) {
                return false;
            }
            ++lWaitingOnBrick;
        }
    }
    return lWaitingOnBrick > 0;
}

// The TCP client that has given the brick no work for longest, among those not waiting for it:
// one whose request is queued or on its way is never the one dropped.
Connection* Admission::idlest() const {
    Connection* lIdlest = nullptr;
    for (const auto& lConnection : lConnections) {
        if (lConnection->fd.valid() && !lConnection->pty && !lConnection->waitingOnBrick() &&
            !lConnection->dropped &&
            (lIdlest == nullptr || lConnection->lastWork < lIdlest->lastWork)) {
            lIdlest = lConnection.get();
        }
    }
    return lIdlest;
}

} // namespace Serve
