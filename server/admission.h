#pragma once

#include "connection.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace Serve {

/// Who gets one of the server's TCP slots. Up to maxClients are served; further connections
/// wait, unread, up to admissionWait for a slot and are then closed; their wait stands still
/// while every client served is waiting on the brick (the brick is slow, no slot is hogged).
/// While they wait, the client that has given the brick no work for longest, and waits
/// on it for nothing, is dropped once that is idleWhenFull.
class Admission {
public:
    /// The clients admitted join `vConnections`, the server's list.
    Admission(const ServerOptions& vOptions, const ServerLog& vLog,
              std::vector<std::unique_ptr<Connection>>& vConnections)
        : lOptions(vOptions), lLog(vLog), lConnections(vConnections) {}

    /// Whether to take connections from the listening socket: while as many wait as may, the
    /// system's backlog holds the rest.
    bool takesMore() const { return lWaiting.size() < lOptions.maxClients; }
    /// Takes the connections waiting on `vListening`.
    void accept(int vListening, Clock::time_point vNow);
    /// Gives free slots to those waiting.
    void admitWaiting(Clock::time_point vNow);
    /// Closes those whose wait has ended, and makes room for the others.
    void expire(Clock::time_point vNow);
    /// When expire() next has something to do.
    void nextDeadline(std::optional<Clock::time_point>& vSoonest) const;
    /// A TCP client has gone from the list.
    void left() { --lTcpClients; }

private:
    /// A connection beyond the limit, held unread until a slot frees or its wait ends.
    struct Newcomer {
        UniqueFd fd;
        std::string name;
        Clock::time_point since;
    };

    void admit(UniqueFd vFd, std::string vName, Clock::time_point vNow);
    Connection* idlest() const;
    bool allWaitingOnBrick() const;

    const ServerOptions& lOptions;
    const ServerLog& lLog;
    std::vector<std::unique_ptr<Connection>>& lConnections;
    std::size_t lTcpClients = 0;
    std::deque<Newcomer> lWaiting;
    bool lFull = false;
    // Whether the newcomers' wait stands still, as of lLookedAt.
    bool lPaused = false;
    Clock::time_point lLookedAt;
};

} // namespace Serve
