#pragma once

#include "links/link_uri.h"
#include "links/stream/byte_stream.h"

#include <ostrel/outcome.h>

#include <chrono>
#include <memory>
#include <string>

namespace Comm {

/// A TCP connection as it came out of the system's sockets, or why there is none.
struct TcpConnection {
    std::unique_ptr<ByteStream> stream;
    OutcomeCode code = OutcomeCode::Ok; ///< NotFound (refused, unknown host) or OpenFailed.
    std::string message;                ///< The whole message, naming the target.
};

/// "host:port" as messages show it.
inline std::string tcpAddressText(const TcpTarget& vTarget) {
    return shownInMessage(vTarget.host) + ":" + std::to_string(vTarget.port);
}

/// Resolves the target's host and connects to the first of its addresses that answers within
/// vTimeout, with Nagle's delay off (every telegram is a whole message).
TcpConnection connectTcp(const TcpTarget& vTarget, std::chrono::milliseconds vTimeout);

} // namespace Comm
