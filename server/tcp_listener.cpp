/*
 * Turns a host and port into one listening TCP socket, and tells whether a host stands for this
 * machine alone. Opening resolves the name, tries the addresses in turn until one binds and
 * listens, then asks the socket itself for its port and loopback state. Failures come back as text
 * in the result, whose descriptor then stays invalid. The separate host check opens no socket and
 * judges the resolved addresses instead.
 */
#include "tcp_listener.h"

#include "system_io.h"

#include <algorithm>
#include <cstring>

namespace Serve {
namespace {

// Room for newcomers while the loop is busy or the server is full; they wait there, not refused.
constexpr int kBacklog = 128;

bool isLoopback(const sockaddr_storage& vAddress) {
    if (vAddress.ss_family == AF_INET) {
        const auto& lV4 = reinterpret_cast<const sockaddr_in&>(vAddress);
        return (ntohl(lV4.sin_addr.s_addr) >> 24) == 127;
    }
    if (vAddress.ss_family == AF_INET6) {
        const auto& lV6 = reinterpret_cast<const sockaddr_in6&>(vAddress);
        if (IN6_IS_ADDR_LOOPBACK(&lV6.sin6_addr)) {
            return true;
        }
        // ::ffff:127.x.y.z
        return IN6_IS_ADDR_V4MAPPED(&lV6.sin6_addr) && lV6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

std::uint16_t portOf(const sockaddr_storage& vAddress) {
    if (vAddress.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(vAddress).sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in&>(vAddress).sin_port);
}

// Binds and listens on one resolved address; returns the socket, or -1 and why.
int listenOn(const addrinfo& vAddress, int& vError) {
    UniqueFd lSocket(openSocket(vAddress.ai_family, vAddress.ai_socktype, vAddress.ai_protocol));
    if (!lSocket.valid()) {
        vError = lastError();
        return -1;
    }
    allowQuickRebind(lSocket.get());
    if (::bind(lSocket.get(), vAddress.ai_addr, static_cast<socklen_t>(vAddress.ai_addrlen)) != 0 ||
        ::listen(lSocket.get(), kBacklog) != 0) {
        // Read before returning, because closing the socket on the way out could overwrite the
        // error.
        vError = lastError();
        return -1;
    }
    return lSocket.release();
}

} // namespace

TcpListener openTcpListener(const std::string& vHost, std::uint16_t vPort) {
    TcpListener lListener;
    const std::string lWhere = vHost + ":" + std::to_string(vPort);
    addrinfo lHints{};
    lHints.ai_family = AF_UNSPEC;
    lHints.ai_socktype = SOCK_STREAM;
    lHints.ai_flags = AI_PASSIVE;
    addrinfo* lAddresses = nullptr;
    const int lLookup =
        ::getaddrinfo(vHost.c_str(), std::to_string(vPort).c_str(), &lHints, &lAddresses);
    if (lLookup != 0) {
        lListener.error = "cannot resolve '" + vHost + "': " + ::gai_strerror(lLookup);
        return lListener;
    }
    int lError = 0;
    // Stops at the first address that works, so a name with several addresses is served on just
    // one. If all fail, lError holds the last failure.
    for (const addrinfo* lAddress = lAddresses; lAddress != nullptr && !lListener.fd.valid();
         lAddress = lAddress->ai_next) {
        lListener.fd = UniqueFd(listenOn(*lAddress, lError));
    }
    ::freeaddrinfo(lAddresses);
    if (!lListener.fd.valid()) {
        lListener.error = "cannot listen on " + lWhere + ": " + errorText(lError);
        return lListener;
    }
    // Read back from the socket because a requested port of 0 is replaced by a real one only at
    // binding.
    sockaddr_storage lBound{};
    socklen_t lSize = sizeof lBound;
    ::getsockname(lListener.fd.get(), reinterpret_cast<sockaddr*>(&lBound), &lSize);
    lListener.port = portOf(lBound);
    lListener.loopback = isLoopback(lBound);
    return lListener;
}

bool namesLoopback(const std::string& vHost) {
    addrinfo lHints{};
    lHints.ai_family = AF_UNSPEC;
    lHints.ai_socktype = SOCK_STREAM;
    lHints.ai_flags = AI_PASSIVE;
    addrinfo* lAddresses = nullptr;
    if (::getaddrinfo(vHost.c_str(), nullptr, &lHints, &lAddresses) != 0) {
        return false;
    }
    // One address outside loopback makes the answer false, as does a failed lookup, so a name with
    // mixed addresses counts as reachable from elsewhere.
    bool lLoopback = lAddresses != nullptr;
    for (const addrinfo* lAddress = lAddresses; lAddress != nullptr; lAddress = lAddress->ai_next) {
        sockaddr_storage lStorage{};
        std::memcpy(&lStorage, lAddress->ai_addr,
                    std::min<std::size_t>(lAddress->ai_addrlen, sizeof lStorage));
        lLoopback = lLoopback && isLoopback(lStorage);
    }
    ::freeaddrinfo(lAddresses);
    return lLoopback;
}

} // namespace Serve
