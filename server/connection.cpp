/*
 * Words and filters the server's log lines, and provides small helpers for deadlines and
 * durations.
 */
#include "connection.h"

namespace Serve {

void ServerLog::event(const std::string& vLine) const {
    if (lOptions.log) {
        lOptions.log(vLine);
    }
}

void ServerLog::connection(const std::string& vLine) const {
    if (lOptions.verbose) {
        event(vLine);
    }
}

void ServerLog::drop(Connection& vConnection, const std::string& vWhy) const {
    event(vConnection.name + ": " + vWhy + "; dropped");
    // Only the flag is set here; the descriptor and the list entry stay.
    vConnection.dropped = true;
}

void earliest(std::optional<Clock::time_point>& vSoonest, Clock::time_point vWhen) {
    // An empty vSoonest means no deadline yet, so the first one offered is taken.
    if (!vSoonest || vWhen < *vSoonest) {
        vSoonest = vWhen;
    }
}

std::string milliseconds(std::chrono::milliseconds vTime) {
    return std::to_string(vTime.count()) + " ms";
}

} // namespace Serve
