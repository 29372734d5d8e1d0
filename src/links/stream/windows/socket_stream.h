#pragma once

#include "links/stream/byte_stream.h"

#include <winsock2.h>

namespace Comm {

/// Winsock's share of the process, taken for as long as a socket of this library lives
/// (Winsock counts its users, so there is nothing global to keep).
class WinsockUse {
public:
    WinsockUse();
    ~WinsockUse();
    WinsockUse(const WinsockUse&) = delete;
    WinsockUse& operator=(const WinsockUse&) = delete;
    /// 0, or the error WSAStartup gave.
    int error() const { return lError; }

private:
    int lError;
};

/// A connected Winsock stream socket (TCP, RFCOMM), owned and closed by this object and
/// switched to non-blocking mode; waits are WSAPoll with the time left.
class SocketStream : public ByteStream {
public:
    explicit SocketStream(SOCKET vSocket);
    ~SocketStream() override;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    Result write(const std::uint8_t* vBytes, std::size_t vLength, std::size_t& vDone,
                 Clock::time_point vDeadline) override;
    Result read(std::uint8_t* vBuffer, std::size_t vCapacity, std::size_t& vDone,
                Clock::time_point vDeadline, bool vExpectWait) override;
    std::string errorText() const override { return lError; }

private:
    Result waitFor(short vEvents, Clock::time_point vDeadline);
    Result systemError(const char* vWhat, int vWsaError);

    WinsockUse lWinsock;
    SOCKET lSocket;
    std::string lError;
};

} // namespace Comm
